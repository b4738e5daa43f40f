// lumatree duplicates: the same file in more than one place, across catalogues.
//
// Two passes over the lists keep memory to a few bytes per file: the first keeps only a hash of
// each file's key (its name, as case folds it, and its size), the second collects the places of
// the files whose hash came up more than once, and those are grouped by their exact key.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "case_fold.h"
#include "commands.h"
#include "entry_format.h"
#include "interrupt.h"
#include "list_operands.h"
#include "list_pool.h"
#include "list_scanner.h"
#include "output_buffer.h"
#include "query_options.h"
#include "wide_count.h"

namespace lumatree::cli {
namespace {

constexpr std::string_view kByOption = "by";
constexpr std::string_view kMinSizeOption = "min-size";
constexpr std::string_view kCaseOption = "case";
constexpr std::string_view kJsonOption = "json";

constexpr OptionDef kDuplicatesOptions[] = {
    {kByOption, 0, "name|size", "what makes two files the same: name and size (default), or size"},
    {kMinSizeOption, 0, "N", "leave out files smaller than N bytes (default 1; k, M, G, T: x1024)"},
    {kCaseOption, 0, "", "names differing in case are different names"},
    {kJsonOption, 0, "", "one JSON object per group: name, size, count, wasted, places"},
};

struct Settings {
  bool by_name = true;
  bool respect_case = false;
  uint64_t min_size = 1;
  bool json = false;
};

// Whether an entry is a file that takes part: a file, or an archive (a file on its source too).
bool TakesPart(ListScanner& entry, const Settings& settings) {
  return (!entry.directory() || entry.archive()) && entry.size() >= settings.min_size;
}

void FormKey(ListScanner& entry, const Settings& settings, std::string* key) {
  key->clear();
  if (!settings.by_name) return;
  if (settings.respect_case) {
    key->assign(entry.name());
  } else {
    AppendFoldedUtf8(entry.name(), key);
  }
}

// FNV-1a over the key and the size.
uint64_t HashOf(std::string_view key, uint64_t size) {
  uint64_t hash = 0xcbf29ce484222325u;
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  };
  for (const char c : key) mix(static_cast<unsigned char>(c));
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(size >> (8 * i)));
  return hash;
}

struct Place {
  uint64_t hash;
  uint64_t size;
  std::string key;
  std::string name;  // as the list has it, for the group's heading
  size_t list;
  uint64_t order;  // the entry's place in its list
  std::string path;
};

struct Group {
  std::vector<const Place*> places;
  uint64_t size() const { return places.front()->size; }
  // What the copies beyond the first take, however large: sizes are what the lines say.
  WideCount wasted() const { return WideCount::Product(size(), places.size() - 1); }
};

void AppendGroup(const Group& group, const std::vector<std::string>& lists,
                 const Settings& settings, std::string* out) {
  const std::string size = std::to_string(group.size());
  const std::string count = std::to_string(group.places.size());
  const std::string wasted = group.wasted().ToString();
  if (settings.json) {
    out->append("{\"name\":");
    if (settings.by_name) {
      AppendJsonString(group.places.front()->name, out);
    } else {
      out->append("null");
    }
    out->append(",\"size\":" + size + ",\"count\":" + count + ",\"wasted\":" + wasted +
                ",\"places\":[");
    for (size_t i = 0; i < group.places.size(); ++i) {
      const Place& place = *group.places[i];
      out->append(i == 0 ? "{\"list\":" : ",{\"list\":");
      AppendJsonString(lists[place.list], out);
      out->append(",\"path\":");
      AppendJsonString(place.path, out);
      out->push_back('}');
    }
    out->append("]}\n");
    return;
  }
  if (settings.by_name) out->append(group.places.front()->name).append("  ");
  out->append(size + " bytes  " + count + " places  " + wasted + " bytes wasted\n");
  for (const Place* place : group.places) {
    out->append("  ").append(lists[place->list]).append(": ").append(place->path).push_back('\n');
  }
}

Outcome ReadSettings(const Invocation& invocation, Settings* settings) {
  if (const auto by = invocation.Value(kByOption)) {
    if (*by != "name" && *by != "size") return Outcome::Usage("--by wants name or size");
    settings->by_name = *by == "name";
  }
  if (const auto min_size = invocation.Value(kMinSizeOption)) {
    if (Outcome parsed = ParseByteCount(*min_size, kMinSizeOption, &settings->min_size);
        !parsed.ok()) {
      return parsed;
    }
  }
  settings->respect_case = invocation.Has(kCaseOption);
  settings->json = invocation.Has(kJsonOption);
  return Outcome::Ok();
}

Outcome RunDuplicates(const Invocation& invocation) {
  Settings settings;
  if (Outcome read = ReadSettings(invocation, &settings); !read.ok()) return read;
  bool failed = false;
  const std::vector<std::string> lists = ListsToRead(invocation.operands(), &failed);

  // Pass one: the hash of every file's key.
  std::vector<std::vector<uint64_t>> hashes(lists.size());
  Outcome written = ReadEachList(
      lists, true,
      [&](size_t index, ListScanner& entry, ListSink&) {
        std::string key;
        while (entry.Next() && !Interrupted()) {
          if (!TakesPart(entry, settings)) continue;
          FormKey(entry, settings, &key);
          hashes[index].push_back(HashOf(key, entry.size()));
        }
      },
      &failed);
  if (!written.ok()) return written;
  if (Interrupted()) return Outcome::Cancelled();
  std::vector<uint64_t> repeated;
  {
    std::vector<uint64_t> all;
    for (std::vector<uint64_t>& list : hashes) {
      all.insert(all.end(), list.begin(), list.end());
      std::vector<uint64_t>().swap(list);
    }
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i) {
      if (all[i] == all[i - 1] && (repeated.empty() || repeated.back() != all[i])) {
        repeated.push_back(all[i]);
      }
    }
  }

  // Pass two: the places of the files whose hash came up again.
  std::vector<std::vector<Place>> places(lists.size());
  if (!repeated.empty()) {
    // What cannot be read was named in pass one.
    written = ReadEachList(
        lists, false,
        [&](size_t index, ListScanner& entry, ListSink&) {
          std::string key;
          uint64_t order = 0;
          while (entry.Next() && !Interrupted()) {
            ++order;
            if (!TakesPart(entry, settings)) continue;
            FormKey(entry, settings, &key);
            const uint64_t hash = HashOf(key, entry.size());
            if (!std::binary_search(repeated.begin(), repeated.end(), hash)) continue;
            places[index].push_back(Place{hash, entry.size(), key, std::string(entry.name()), index,
                                          order, std::string(entry.path())});
          }
        },
        &failed);
    if (!written.ok()) return written;
    if (Interrupted()) return Outcome::Cancelled();
  }

  std::vector<const Place*> sorted;
  for (const std::vector<Place>& list : places) {
    for (const Place& place : list) sorted.push_back(&place);
  }
  // By key, then in list order; the same place listed twice counts once.
  std::sort(sorted.begin(), sorted.end(), [](const Place* a, const Place* b) {
    if (a->size != b->size) return a->size < b->size;
    if (a->key != b->key) return a->key < b->key;
    if (a->list != b->list) return a->list < b->list;
    return a->order < b->order;
  });
  std::vector<Group> groups;
  for (size_t i = 0; i < sorted.size();) {
    size_t end = i + 1;
    while (end < sorted.size() && sorted[end]->size == sorted[i]->size &&
           sorted[end]->key == sorted[i]->key) {
      ++end;
    }
    // A place is a list file and a path in it: named twice (in one list, or one list given
    // twice) it is still one place.
    Group group;
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (size_t j = i; j < end; ++j) {
      const Place* place = sorted[j];
      if (seen.emplace(lists[place->list], place->path).second) group.places.push_back(place);
    }
    if (group.places.size() > 1) groups.push_back(std::move(group));
    i = end;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.wasted() != b.wasted()) return a.wasted() > b.wasted();
    return a.size() > b.size();
  });

  OutputBuffer output;
  WideCount wasted;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!settings.json && i > 0) output.text()->push_back('\n');
    AppendGroup(groups[i], lists, settings, output.text());
    wasted.Add(groups[i].wasted());
    if (Outcome flushed = output.MaybeFlush(); !flushed.ok()) return flushed;
  }
  if (Outcome flushed = output.Flush(); !flushed.ok()) return flushed;
  if (!settings.json) {
    std::fprintf(stderr,
                 "lumatree: %zu groups of duplicates, %s bytes in the copies beyond the first\n",
                 groups.size(), wasted.ToString().c_str());
  }
  return failed ? Outcome::Failure("") : Outcome::Ok();
}

}  // namespace

const CommandDef kDuplicatesCommand = {
    "duplicates",
    "[LIST | DIR]...",
    "files that are in more than one place: same name and size",
    "Finds the files that have the same name (ignoring case, as for find) and the same size in\n"
    "more than one place, across every LIST given and every list file (*.lst, any case) below\n"
    "each DIR (default: the current directory). Catalogued archives count as the files they\n"
    "are, and files inside archives count too. Each group is printed with its name, size,\n"
    "number of places and the bytes the copies beyond the first take (\"wasted\"), then every\n"
    "place it is found, as LIST: PATH. The groups that waste most come first.",
    kDuplicatesOptions,
    RunDuplicates,
};

}  // namespace lumatree::cli
