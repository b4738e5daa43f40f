#include "discimage/disc_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "discimage/iso_walk.h"

namespace lumatree::discimage {
namespace {

static_assert(kMaxReportedPath == sizeof(HeaderRecordEx::FileName) - 1);

// Builds the entry list: one walk of every volume.
void BuildEntries(DiscImage& image) {
  image.entries_built = true;
  bool walked = false;
  try {
    walked = WalkAllVolumes(image);
  } catch (const std::bad_alloc&) {
    // Out of memory part of the way: what was found stays, as after any failed walk.
  }
  image.unreadable = !walked && image.entries.empty();
}

std::string_view EntryName(const DiscEntry& entry) {
  return std::string_view(entry.name, entry.name_length);
}

// The path of entry `index` into *path. A directory's entries follow it, so the path of the last
// directory reported is kept and its entries need only their own names appended.
void BuildPath(DiscImage& image, uint32_t index, std::pmr::string* path) {
  const DiscEntry& entry = image.entries[index];
  if (entry.parent == DiscEntry::kTopLevel) {
    path->assign(image.volumes[entry.volume].prefix);
  } else if (entry.parent == image.cached_directory) {
    path->assign(image.cached_path);
  } else {
    // Up the chain of parents (as deep as the walk went, no deeper), then down again.
    std::pmr::vector<uint32_t> chain(&image.heap);
    for (uint32_t up = entry.parent; up != DiscEntry::kTopLevel; up = image.entries[up].parent) {
      chain.push_back(up);
    }
    path->assign(image.volumes[entry.volume].prefix);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!path->empty()) path->push_back('\\');
      path->append(EntryName(image.entries[*it]));
    }
  }
  if (!path->empty()) path->push_back('\\');
  path->append(EntryName(entry));
  if ((entry.attributes & kDiscAttrDirectory) != 0) {
    image.cached_directory = index;
    image.cached_path.assign(*path);
  }
}

}  // namespace

int ReportDiscEntry(DiscImage* image, DiscEntryReport* report) {
  if (image == nullptr || report == nullptr) return kPackerBadData;
  *report = DiscEntryReport();
  if (!image->entries_built) BuildEntries(*image);
  if (image->unreadable) return kPackerBadArchive;
  if (image->read_position >= image->entries.size()) return kPackerEndArchive;

  const DiscEntry& entry = image->entries[image->read_position];
  BuildPath(*image, image->read_position, &image->reported_path);
  report->name = std::string_view(image->reported_path).substr(0, kMaxReportedPath);
  report->size = entry.size;
  report->dos_time = entry.dos_time;
  report->attributes = entry.attributes;
  return kPackerOk;
}

int ReadDiscEntry(DiscImage* image, HeaderRecordEx* header) {
  if (image == nullptr || header == nullptr) return kPackerBadData;
  std::memset(header, 0, sizeof *header);
  DiscEntryReport entry;
  const int result = ReportDiscEntry(image, &entry);
  if (result != kPackerOk) return result;
  std::memcpy(header->FileName, entry.name.data(), entry.name.size());
  header->FileName[entry.name.size()] = '\0';
  header->PackSize = header->UnpSize = static_cast<uint32_t>(entry.size);
  header->PackSizeHigh = header->UnpSizeHigh = static_cast<uint32_t>(entry.size >> 32);
  header->FileTime = static_cast<int>(entry.dos_time);
  header->FileAttr = entry.attributes;
  return kPackerOk;
}

int SkipDiscEntry(DiscImage* image) {
  if (image == nullptr) return kPackerBadData;
  ++image->read_position;
  return kPackerOk;
}

int CloseDiscImage(std::unique_ptr<DiscImage> image) {
  image.reset();
  return kPackerOk;
}

}  // namespace lumatree::discimage
