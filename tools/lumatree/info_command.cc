// lumatree info: what a catalogue holds, in a few figures.
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>

#include "commands.h"
#include "entry_format.h"
#include "interrupt.h"
#include "list_operands.h"
#include "list_pool.h"
#include "list_scanner.h"
#include "output_buffer.h"
#include "wide_count.h"

namespace lumatree::cli {
namespace {

constexpr std::string_view kJsonOption = "json";

constexpr OptionDef kInfoOptions[] = {
    {kJsonOption, 0, "", "one JSON object per list"},
};

// Figures of one list, filled entry by entry in Count. The counts overlap but the byte sums do
// not: a file inside an archive is in both files and files_in_archives, while its size goes to
// bytes_in_archives alone.
struct ListFigures {
  std::string source;  // as the host names it; "" when the list has no source line
  uint64_t files = 0;
  uint64_t directories = 0;
  uint64_t archives = 0;
  WideCount bytes;  // in files and archives that are not inside an archive
  uint64_t files_in_archives = 0;
  WideCount bytes_in_archives;
  // The range starts inside out, so the first known time replaces both ends; until then oldest >
  // newest, which is how has_times() tells that no entry had a date.
  int64_t oldest = std::numeric_limits<int64_t>::max();
  int64_t newest = std::numeric_limits<int64_t>::min();

  bool has_times() const { return oldest <= newest; }
};

// Adds the scanner's current entry to the figures. archive() is asked first, so an entry that is
// an archive never counts as a directory or file as well. An archive of 100 bytes holding files of
// 70 and 80 gives archives 1, files 2, files_in_archives 2, bytes 100 and bytes_in_archives 150.
// The size of an archive inside another archive goes into neither sum.
void Count(ListScanner& entry, ListFigures* figures) {
  const bool inside = entry.inside_archive();
  if (entry.archive()) {
    ++figures->archives;
    if (!inside) figures->bytes.Add(entry.size());
  } else if (entry.directory()) {
    ++figures->directories;
  } else {
    ++figures->files;
    if (inside) {
      ++figures->files_in_archives;
      figures->bytes_in_archives.Add(entry.size());
    } else {
      figures->bytes.Add(entry.size());
    }
  }
  const int64_t when = entry.unix_time();
  // Entries of every kind take part in the date range; kUnknownTime is kept out, as it would
  // otherwise be taken for a real date.
  if (when != kUnknownTime) {
    figures->oldest = std::min(figures->oldest, when);
    figures->newest = std::max(figures->newest, when);
  }
}

std::string HostForm(std::string stored) {
#if !defined(_WIN32)
  std::replace(stored.begin(), stored.end(), '\\', '/');
#endif
  return stored;
}

// Appends the time, or the word for a missing one. For JSON the opening quote goes out before it
// is known whether the time can be formatted, so on failure the text is cut back to start; a stray
// quote before null would break the object.
void AppendTime(int64_t when, bool known, char separator, bool json, std::string* out) {
  const size_t start = out->size();
  if (known) {
    if (json) out->push_back('"');
    if (AppendLocalTime(when, separator, out)) {
      if (json) out->push_back('"');
      return;
    }
    out->resize(start);
  }
  out->append(json ? "null" : "unknown");
}

void AppendText(const std::string& list, const ListFigures& f, std::string* out) {
  const auto line = [out](std::string_view label, const std::string& value) {
    out->append("  ").append(label);
    // Pads values to a common column. A label may have 13 characters at most, as the unsigned
    // subtraction would wrap round to a huge count; "directories" has 11 and gets 2 spaces,
    // "files" gets 8.
    out->append(13 - label.size(), ' ');
    out->append(value).push_back('\n');
  };
  out->append(list).append(":\n");
  line("source", f.source.empty() ? "none" : f.source);
  line("files", std::to_string(f.files));
  line("directories", std::to_string(f.directories));
  line("archives", std::to_string(f.archives));
  line("bytes", f.bytes.ToString());
  line("in archives", std::to_string(f.files_in_archives) + " files, " +
                          f.bytes_in_archives.ToString() + " bytes");
  std::string oldest, newest;
  AppendTime(f.oldest, f.has_times(), ' ', false, &oldest);
  AppendTime(f.newest, f.has_times(), ' ', false, &newest);
  line("oldest", oldest);
  line("newest", newest);
}

// Writes one object on a line of its own, without an array around the lists, so each line can be
// parsed separately.
void AppendJson(const std::string& list, const ListFigures& f, std::string* out) {
  out->append("{\"list\":");
  AppendJsonString(list, out);
  out->append(",\"source\":");
  if (f.source.empty()) {
    out->append("null");
  } else {
    AppendJsonString(f.source, out);
  }
  // The value goes out without quotes or escaping, so pass only digits. The leading comma relies
  // on "list" and "source" having been written before.
  const auto number = [out](std::string_view key, const std::string& value) {
    out->append(",\"").append(key).append("\":").append(value);
  };
  number("files", std::to_string(f.files));
  number("directories", std::to_string(f.directories));
  number("archives", std::to_string(f.archives));
  number("bytes", f.bytes.ToString());
  number("files_in_archives", std::to_string(f.files_in_archives));
  number("bytes_in_archives", f.bytes_in_archives.ToString());
  out->append(",\"oldest\":");
  AppendTime(f.oldest, f.has_times(), 'T', true, out);
  out->append(",\"newest\":");
  AppendTime(f.newest, f.has_times(), 'T', true, out);
  out->append("}\n");
}

Outcome RunInfo(const Invocation& invocation) {
  if (invocation.operands().empty()) return Outcome::Usage("info takes one LIST or more");
  const bool json = invocation.Has(kJsonOption);
  // Shared by the search for lists and the reading of them; looked at only at the end, so one bad
  // list does not keep the figures of the others from being printed.
  bool unread = false;
  const std::vector<std::string> lists = ListsToRead(invocation.operands(), &unread);
  // The figures are a few lines a list: gathered on every core, printed in order at the end, a
  // blank line between two lists printed (a list that cannot be read prints none).
  std::vector<std::optional<ListFigures>> figures(lists.size());
  // Each call fills a ListFigures of its own and stores it only in the slot of its index. The
  // vector has its full size beforehand and must not grow while lists are being read.
  const Outcome written = ReadEachList(
      lists, true,
      [&](size_t index, ListScanner& entry, ListSink&) {
        ListFigures counted;
        uint64_t since_check = 0;
        while (entry.Next()) {
          Count(entry, &counted);
          // The flag is looked at once in 65536 entries, which keeps the loop cheap yet lets
          // Ctrl-C end a long list early. The slot then stays empty, and the check after the
          // reading ends the command before anything is printed.
          if (++since_check == 65536) {
            since_check = 0;
            if (Interrupted()) return;
          }
        }
        // A list that could not be read to its end has no figures; a damaged one, read to its end
        // all the same, has.
        if (!entry.error().empty()) return;
        counted.source = HostForm(entry.source_line());
        figures[index] = std::move(counted);
      },
      &unread);
  if (!written.ok()) return written;
  if (Interrupted()) return Outcome::Cancelled();
  OutputBuffer output;
  bool first = true;
  for (size_t i = 0; i < lists.size(); ++i) {
    if (!figures[i]) continue;
    if (json) {
      AppendJson(lists[i], *figures[i], output.text());
    } else {
      if (!first) output.text()->push_back('\n');
      AppendText(lists[i], *figures[i], output.text());
    }
    // Set only after a list was printed, so skipped lists at the front leave no blank line at the
    // top.
    first = false;
  }
  if (Outcome flushed = output.Flush(); !flushed.ok()) return flushed;
  // A failed write is reported ahead of this; otherwise a single unread list makes the command
  // fail even though the remaining figures were printed.
  return unread ? Outcome::Failure("") : Outcome::Ok();
}

}  // namespace

const CommandDef kInfoCommand = {
    "info",
    "LIST...",
    "what list files hold: source, files, folders, archives, bytes, dates",
    "Prints for each LIST (or each list file below a directory given) the directory it\n"
    "catalogues (its first line; \"none\" when it has none), the number of files, directories\n"
    "and catalogued archives, the bytes in files and archives that are not inside an archive\n"
    "(what the catalogued source holds), the files inside archives and their bytes, and the\n"
    "oldest and newest date of an entry (local time).",
    kInfoOptions,
    RunInfo,
};

}  // namespace lumatree::cli
