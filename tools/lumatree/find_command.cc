// lumatree find: one search over many catalogues.
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>

#include "commands.h"
#include "entry_format.h"
#include "interrupt.h"
#include "list_operands.h"
#include "list_pool.h"
#include "list_scanner.h"
#include "name_pattern.h"
#include "piece_search.h"
#include "query_options.h"

namespace lumatree::cli {
namespace {

constexpr std::string_view kCaseOption = "case";
constexpr std::string_view kPathOption = "path";
constexpr std::string_view kRegexOption = "regex";
constexpr std::string_view kTypeOption = "type";
constexpr std::string_view kSizeOption = "size";
constexpr std::string_view kNewerOption = "newer";
constexpr std::string_view kOlderOption = "older";
constexpr std::string_view kInArchivesOption = "in-archives";
constexpr std::string_view kNoArchivesOption = "no-archives";
constexpr std::string_view kJsonOption = "json";
constexpr std::string_view kCsvOption = "csv";
constexpr std::string_view kCountOption = "count";

constexpr OptionDef kFindOptions[] = {
    {kCaseOption, 0, "", "respect case (by default a pattern ignores it)"},
    {kPathOption, 0, "", "match the whole path in the list, not only the name"},
    {kRegexOption, 0, "", "PATTERN is an extended regular expression, found anywhere in the name"},
    {kTypeOption, 0, "f|d", "only files (f) or only directories and archives (d)"},
    {kSizeOption, 0, "[+-]N",
     "more than (+), less than (-) or exactly N bytes (k, M, G, T: x1024)"},
    {kNewerOption, 0, "DATE", "modified after DATE (2013-09-01, 2013-09-01T10:05:02; local time)"},
    {kOlderOption, 0, "DATE", "modified before DATE"},
    {kInArchivesOption, 0, "", "only entries inside catalogued archives"},
    {kNoArchivesOption, 0, "", "only entries that are not inside a catalogued archive"},
    {kJsonOption, 0, "", "one JSON object per entry: list, name, size, time, unix_time, directory"},
    {kCsvOption, 0, "",
     "CSV (RFC 4180) with a header row: list,name,size,time,unix_time,directory"},
    {kCountOption, 0, "", "print only the number of entries found in each list"},
};

enum class Format { kText, kJson, kCsv };

struct Query {
  std::unique_ptr<NamePattern> pattern;
  bool match_path = false;
  std::optional<bool> directories;     // --type
  std::optional<bool> inside_archive;  // --in-archives / --no-archives
  std::optional<SizeCondition> size;
  std::optional<int64_t> newer;
  std::optional<int64_t> older;
  Format format = Format::kText;
  bool count_only = false;
  bool to_terminal = false;

  bool Matches(ListScanner& entry) const {
    if (directories && entry.directory() != *directories) return false;
    if (match_path) {
      std::string_view path = entry.path();
      if (path.ends_with('/')) path.remove_suffix(1);
      if (!pattern->Matches(path)) return false;
    } else if (!pattern->Matches(entry.name())) {
      return false;
    }
    if (inside_archive && entry.inside_archive() != *inside_archive) return false;
    if (size && !size->Holds(entry.size())) return false;
    if (newer || older) {
      const int64_t when = entry.unix_time();
      if (when == kUnknownTime) return false;
      if (newer && !(when > *newer)) return false;
      if (older && !(when < *older)) return false;
    }
    return true;
  }
};

Outcome ReadQuery(const Invocation& invocation, Query* query) {
  const bool regex = invocation.Has(kRegexOption);
  if (Outcome compiled = NamePattern::Compile(invocation.operands()[0],
                                              regex ? PatternSyntax::kRegex : PatternSyntax::kGlob,
                                              invocation.Has(kCaseOption), &query->pattern);
      !compiled.ok()) {
    return compiled;
  }
  query->match_path = invocation.Has(kPathOption);
  if (const auto type = invocation.Value(kTypeOption)) {
    if (*type != "f" && *type != "d") return Outcome::Usage("--type wants f or d");
    query->directories = *type == "d";
  }
  if (invocation.Has(kInArchivesOption) && invocation.Has(kNoArchivesOption)) {
    return Outcome::Usage("--in-archives and --no-archives exclude each other");
  }
  if (invocation.Has(kInArchivesOption)) query->inside_archive = true;
  if (invocation.Has(kNoArchivesOption)) query->inside_archive = false;
  if (const auto size = invocation.Value(kSizeOption)) {
    SizeCondition condition;
    if (Outcome parsed = ParseSizeCondition(*size, &condition); !parsed.ok()) return parsed;
    query->size = condition;
  }
  for (const auto& [option, bound] :
       {std::pair{kNewerOption, &query->newer}, std::pair{kOlderOption, &query->older}}) {
    if (const auto date = invocation.Value(option)) {
      int64_t when;
      if (Outcome parsed = ParseLocalDate(*date, option, &when); !parsed.ok()) return parsed;
      *bound = when;
    }
  }
  if (invocation.Has(kJsonOption) && invocation.Has(kCsvOption)) {
    return Outcome::Usage("--json and --csv exclude each other");
  }
  if (invocation.Has(kJsonOption)) query->format = Format::kJson;
  if (invocation.Has(kCsvOption)) query->format = Format::kCsv;
  query->count_only = invocation.Has(kCountOption);
  query->to_terminal = isatty(STDOUT_FILENO) == 1;
  return Outcome::Ok();
}

void AppendMatch(const Query& query, const std::string& list, ListScanner& entry,
                 std::string* out) {
  const EntryView view{entry.path(), entry.size(), entry.unix_time(), entry.directory(),
                       entry.shown_time()};
  switch (query.format) {
    case Format::kText:
      out->append(list).append(": ");
      AppendTextLine(view, query.to_terminal, out);
      break;
    case Format::kJson:
      out->append("{\"list\":");
      AppendJsonString(list, out);
      out->push_back(',');
      AppendJsonMembers(view, out);
      out->append("}\n");
      break;
    case Format::kCsv:
      AppendCsvField(list, out);
      out->push_back(',');
      AppendCsvColumns(view, out);
      out->append(kCsvRowEnd);
      break;
  }
}

void AppendCount(const Query& query, const std::string& list, uint64_t count, std::string* out) {
  const std::string number = std::to_string(count);
  switch (query.format) {
    case Format::kText:
      out->append(list).append(": ").append(number).push_back('\n');
      break;
    case Format::kJson:
      out->append("{\"list\":");
      AppendJsonString(list, out);
      out->append(",\"count\":").append(number).append("}\n");
      break;
    case Format::kCsv:
      AppendCsvField(list, out);
      out->append(",").append(number).append(kCsvRowEnd);
      break;
  }
}

Outcome RunFind(const Invocation& invocation) {
  if (invocation.operands().empty()) return Outcome::Usage("find takes a PATTERN");
  Query query;
  if (Outcome read = ReadQuery(invocation, &query); !read.ok()) return read;

  bool unread = false;
  const std::vector<std::string> lists = ListsToRead(
      std::vector<std::string>(invocation.operands().begin() + 1, invocation.operands().end()),
      &unread);

  if (query.format == Format::kCsv) {
    std::string header = query.count_only ? "list,count" : "list," + std::string(kCsvHeader);
    header += kCsvRowEnd;
    std::fputs(header.c_str(), stdout);
    std::fflush(stdout);
  }
  Outcome written = Outcome::Ok();
  if (!query.inside_archive) {
    // Nothing asks about archives: the lists are searched in pieces, every core on every list.
    PieceSearch search;
    search.search = [&](size_t index, ListScanner& entry, std::string* out, uint64_t* found) {
      while (entry.Next()) {
        if (!query.Matches(entry)) continue;
        ++*found;
        if (!query.count_only) AppendMatch(query, lists[index], entry, out);
      }
    };
    search.finish = [&](size_t index, uint64_t found, std::string* out) {
      if (query.count_only) AppendCount(query, lists[index], found, out);
    };
    written = SearchInPieces(lists, search, &unread);
  } else {
    written = ReadEachList(
        lists, true,
        [&](size_t index, ListScanner& entry, ListSink& sink) {
          uint64_t count = 0;
          uint64_t since_check = 0;
          while (entry.Next()) {
            if (query.Matches(entry)) {
              ++count;
              if (!query.count_only) {
                AppendMatch(query, lists[index], entry, sink.text());
                sink.MaybeFlush();
              }
            }
            if (++since_check == 65536) {
              since_check = 0;
              if (Interrupted()) return;
            }
          }
          if (query.count_only) AppendCount(query, lists[index], count, sink.text());
        },
        &unread);
  }
  if (!written.ok()) return written;
  if (Interrupted()) return Outcome::Cancelled();
  return unread ? Outcome::Failure("") : Outcome::Ok();
}

}  // namespace

const CommandDef kFindCommand = {
    "find",
    "PATTERN [LIST | DIR]...",
    "search list files for entries by name, size, date",
    "Searches every LIST given, and every list file (*.lst, any case) below each DIR (default:\n"
    "the current directory), and prints each entry found as `lumatree list` prints it, after\n"
    "the list's path: \"LIST: DATE TIME SIZE PATH\". Lists come in the order given (below a DIR\n"
    "in the byte order of their paths), entries in list order; many lists are searched at\n"
    "once, one per core, and each is read straight through, never held in memory.\n"
    "\n"
    "PATTERN is a shell pattern (*, ?, [...]; \\ takes the next character as it is) matched\n"
    "against the whole name of an entry (the last part of its path), ignoring case as Unicode\n"
    "folds it unless --case is given. With --path it is matched against the whole path shown\n"
    "(without a directory's trailing '/'), where * also matches '/'. With --regex it is an\n"
    "extended regular expression, found anywhere in the name (or path).\n"
    "\n"
    "A list that cannot be read, or that holds what no list holds (NUL bytes, lines longer\n"
    "than 8191 characters, which are read in pieces as a file manager reads them), is named\n"
    "on standard error and the others are still searched; the exit status is then 1. Finding\n"
    "nothing is not an error.",
    kFindOptions,
    RunFind,
};

}  // namespace lumatree::cli
