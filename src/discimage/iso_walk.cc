#include "discimage/iso_walk.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "discimage/el_torito.h"
#include "discimage/udf.h"
#include "discimage/xbox.h"
#include "io/byte_reader.h"
#include "platform/platform.h"

namespace lumatree::discimage {
namespace {

using io::ByteReader;

using namespace iso9660;

std::string_view AsChars(std::span<const std::byte> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool IsAscii(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b < std::byte{0x80}; });
}

void UcsName(std::span<const std::byte> identifier, std::string* name) {
  const std::span<const std::byte> units = identifier.first(identifier.size() / 2 * 2);
  // Names are mostly ASCII, whose units are copied as they are read; any other unit hands the
  // whole name to the code page conversion.
  name->resize(units.size() / 2);
  char* out = name->data();
  for (size_t i = 0; i < units.size(); i += 2) {
    if (units[i] != std::byte{0} || units[i + 1] >= std::byte{0x80}) {
      *name = platform::Ucs2BeToAnsi(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(units.data()), units.size()));
      return;
    }
    out[i / 2] = static_cast<char>(units[i + 1]);
  }
}

// The first byte from pos on that is not zero, or bytes.size(). Most of a directory's last
// block is zero padding: eight bytes are looked at a time.
size_t SkipZeros(std::span<const std::byte> bytes, size_t pos) {
  while (pos + 8 <= bytes.size()) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + pos, sizeof word);
    if (word != 0) break;
    pos += 8;
  }
  while (pos < bytes.size() && bytes[pos] == std::byte{0}) ++pos;
  return pos;
}

// The walk of one ISO 9660 or Joliet volume.
class IsoWalker {
 public:
  IsoWalker(DiscImage& image, uint32_t volume)
      : walk_(image, volume),
        volume_(image.volumes[volume]),
        block_size_(ByteReader(volume_.descriptor).U16LeAt(kPvdLogicalBlockSize)) {}

  bool Walk() {
    ByteReader root(volume_.descriptor);
    return WalkDirectory(root.BytesAt(kPvdRootDirectoryRecord, kDrMinimumSize),
                         DiscEntry::kTopLevel, volume_.prefix.size(), /*top_level=*/true,
                         /*depth=*/0);
  }

 private:
  bool WalkDirectory(std::span<const std::byte> directory_record, uint32_t parent,
                     size_t path_length, bool top_level, int depth) {
    ByteReader record(directory_record);
    const uint32_t extent = record.U32LeAt(kDrExtent);
    const uint32_t length = record.U32LeAt(kDrDataLengthLe);
    if (extent == 0) return true;
    if (length > kMaxDirectorySize) return false;
    DiscImage& image = walk_.image;
    if (!RunFits(image, extent, block_size_, length)) return false;
    HeapBuffer data(&image.heap, length);
    if (!ReadSectorRun(image, extent, block_size_, data.span())) return false;

    walk_.open.push_back(extent);
    const std::span<const std::byte> directory = data.span();
    const size_t shortest_identifier = volume_.joliet ? 2 : 1;
    bool result = true;
    uint32_t index = 0;
    // A file recorded in several extents: the entry made for its first extent, and its identifier.
    uint32_t pending_extents = DiscEntry::kTopLevel;
    std::span<const std::byte> pending_identifier;

    size_t pos = 0;
    while (directory.size() - pos >= kDrMinimumSize) {
      // Records do not cross a logical block: the rest of a block is zero-filled.
      pos = SkipZeros(directory, pos);
      if (directory.size() - pos < kDrMinimumSize) break;
      ByteReader entry(directory.subspan(pos));
      const uint8_t record_length = entry.U8At(kDrLength);
      const uint8_t identifier_length = entry.U8At(kDrIdentifierLength);
      // Too short to hold its identifier: the directory is damaged from here on. Rounding to even
      // lengths accepts records whose padding byte was left out. A record or identifier running
      // past the directory's data ends the walk the same way.
      const size_t room = (size_t{record_length} + 1) & ~size_t{1};
      if (room < ((identifier_length + kDrMinimumSize) & ~size_t{1})) break;
      if (record_length > entry.size()) break;
      const std::span<const std::byte> identifier = entry.BytesAt(kDrIdentifier, identifier_length);
      if (!entry.ok()) break;
      const std::span<const std::byte> fixed = entry.BytesAt(0, kDrMinimumSize);
      const uint8_t flags = entry.U8At(kDrFileFlags);
      const bool is_directory = (flags & kFlagDirectory) != 0;

      // The first two records are the directory itself and its parent.
      if (index >= 2 && identifier_length >= shortest_identifier) {
        if (pending_extents != DiscEntry::kTopLevel && !is_directory &&
            std::equal(identifier.begin(), identifier.end(), pending_identifier.begin(),
                       pending_identifier.end())) {
          // A further extent of the same file: one entry, whose size is the sum of its extents.
          image.entries[pending_extents].size += RecordSize(fixed);
          if ((flags & kFlagMultiExtent) == 0) pending_extents = DiscEntry::kTopLevel;
        } else {
          pending_extents = DiscEntry::kTopLevel;
          // One buffer for every name of the walk: it is used up before the walk goes deeper.
          IdentifierNameInto(identifier, volume_.joliet, image.utf8_names, &name_);
          const uint32_t added = AddDiscEntry(image, walk_.volume, parent, name_, RecordSize(fixed),
                                              RecordDosTime(fixed), RecordAttributes(fixed));
          if (is_directory) {
            const size_t child_path = ChildPathLength(path_length, name_.size());
            const uint32_t child_extent = entry.U32LeAt(kDrExtent);
            // A directory leading back to one being walked, or too deep or long to list what
            // lies below it, is listed without its contents.
            if (depth < kMaxDirectoryDepth && child_path < kMaxReportedPath &&
                !walk_.IsOpen(child_extent) &&
                !WalkDirectory(fixed, added, child_path, /*top_level=*/false, depth + 1)) {
              result = false;
            }
          } else if ((flags & kFlagMultiExtent) != 0) {
            pending_extents = added;
            pending_identifier = identifier;
          }
        }
      }
      pos += record_length;
      ++index;
    }
    walk_.open.pop_back();
    if (top_level) AddBootImages(image, walk_.volume);
    return result;
  }

  VolumeWalk walk_;
  const DiscVolume& volume_;
  uint32_t block_size_;
  std::string name_;
};

std::pmr::string SessionFolder(uint32_t number, size_t count, std::pmr::memory_resource* heap) {
  std::string digits = std::to_string(number);
  const size_t width = std::to_string(count).size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  std::pmr::string folder("session", heap);
  folder += digits;
  return folder;
}

// Keeps the entries whose indices `keep` lists, in that order, and nothing else. Every parent
// of a kept entry is kept before it.
void KeepEntries(DiscImage& image, const std::pmr::vector<uint32_t>& keep) {
  std::pmr::vector<uint32_t> moved_to(image.entries.size(), DiscEntry::kTopLevel, &image.heap);
  std::pmr::deque<DiscEntry> kept(&image.heap);
  for (const uint32_t index : keep) {
    DiscEntry entry = image.entries[index];
    if (entry.parent != DiscEntry::kTopLevel) entry.parent = moved_to[entry.parent];
    moved_to[index] = static_cast<uint32_t>(kept.size());
    kept.push_back(entry);
  }
  image.entries = std::move(kept);
}

// A bridge disc has a UDF tree beside its ISO 9660 one (entries [0, iso_end)). Both usually hold
// the same files; where they differ, the UDF tree is the one that holds them all (a Windows
// install disc's ISO 9660 tree holds one README, and files over 4 GiB are only in UDF). So the
// UDF tree is listed in place of the other when it has more entries; the boot images stay.
bool ChooseBridgeTree(DiscImage& image, bool iso_walked) {
  const size_t iso_end = image.entries.size();
  image.volumes.push_back(std::move(image.udf_bridge.front()));
  image.udf_bridge.clear();
  const auto udf = static_cast<uint32_t>(image.volumes.size() - 1);
  image.volumes[udf].prefix.clear();
  const bool udf_walked = WalkUdfVolume(image, udf);
  const size_t udf_count = image.entries.size() - iso_end;
  // The boot images' folders and the images in them, which only the ISO 9660 side lists.
  std::pmr::vector<uint32_t> boot(&image.heap);
  for (uint32_t k = 0; k < udf; ++k) {
    const uint32_t folder = image.volumes[k].boot_folder;
    if (folder == DiscEntry::kTopLevel) continue;
    boot.push_back(folder);
    for (uint32_t i = folder + 1; i < iso_end && image.entries[i].parent == folder; ++i) {
      boot.push_back(i);
    }
  }
  if (udf_count <= iso_end - boot.size()) {
    image.entries.resize(iso_end);
    image.volumes.pop_back();
    return iso_walked;
  }
  std::pmr::vector<uint32_t> keep(&image.heap);
  for (size_t i = iso_end; i < image.entries.size(); ++i) keep.push_back(static_cast<uint32_t>(i));
  keep.insert(keep.end(), boot.begin(), boot.end());
  KeepEntries(image, keep);
  return udf_walked;
}

}  // namespace

bool WalkAllVolumes(DiscImage& image) {
  const size_t count = image.volumes.size();
  bool any = false;
  for (uint32_t k = 0; k < count; ++k) {
    DiscVolume& volume = image.volumes[k];
    volume.prefix.clear();
    if (count >= 2 && !volume.xbox) volume.prefix = SessionFolder(k + 1, count, &image.heap);
    bool walked;
    if (volume.xbox) {
      walked = WalkXboxVolume(image, k);
    } else if (volume.udf_mark) {
      walked = WalkUdfVolume(image, k);
    } else {
      walked = IsoWalker(image, k).Walk();
    }
    any = any || walked;
  }
  if (!image.udf_bridge.empty()) any = ChooseBridgeTree(image, any);
  return any;
}

bool PassesUtf8Test(std::span<const std::byte> identifier) {
  for (size_t i = 0; i < identifier.size();) {
    const uint8_t lead = std::to_integer<uint8_t>(identifier[i]);
    if (lead < 0x20) return false;
    size_t follow;
    if (lead < 0x80) {
      follow = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      follow = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3;
    } else if ((lead & 0xFC) == 0xF8) {
      follow = 4;
    } else {
      return false;
    }
    if (follow > identifier.size() - i - 1) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((std::to_integer<uint8_t>(identifier[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

std::string IdentifierName(std::span<const std::byte> identifier, bool joliet, bool utf8_switch) {
  std::string name;
  IdentifierNameInto(identifier, joliet, utf8_switch, &name);
  return name;
}

void IdentifierNameInto(std::span<const std::byte> identifier, bool joliet, bool utf8_switch,
                        std::string* name) {
  if (!joliet) {
    if (IsAscii(identifier)) {
      name->assign(AsChars(identifier));
    } else {
      *name = platform::OemToAnsi(AsChars(identifier));
    }
  } else if (utf8_switch && PassesUtf8Test(identifier)) {
    *name = platform::Utf8ToAnsi(AsChars(identifier));
  } else {
    UcsName(identifier, name);
  }
  const size_t version = name->rfind(';');
  if (version != std::string::npos) name->resize(version);
  // "README.;1": the dot only separates an empty extension, and no system shows it (a disc
  // mounted on Linux has no file "README."). Joliet names are the names as given.
  if (!joliet && name->size() > 1 && name->back() == '.') name->pop_back();
}

uint64_t RecordSize(std::span<const std::byte> record) {
  ByteReader in(record);
  const uint32_t little = in.U32LeAt(kDrDataLengthLe);
  const uint32_t big = in.U32BeAt(kDrDataLengthBe);
  if (big == little) return little;
  // The copies disagree: the big-endian bytes, read as a little-endian number, are the high part.
  return (uint64_t{in.U32LeAt(kDrDataLengthBe)} << 32) | little;
}

uint32_t RecordDosTime(std::span<const std::byte> record) {
  ByteReader in(record);
  const std::span<const std::byte> t = in.BytesAt(kDrRecordingTime, 6);
  if (!in.ok()) return 0;
  const auto at = [&](size_t i) { return std::to_integer<int>(t[i]); };
  // The zone offset (byte 24) is not applied: the recorded local time is what the disc shows.
  return RecordedDosTime(1900 + at(0), at(1), at(2), at(3), at(4), at(5));
}

uint8_t RecordAttributes(std::span<const std::byte> record) {
  ByteReader in(record);
  const uint8_t flags = in.U8At(kDrFileFlags);
  uint8_t attributes = kDiscAttrArchive;
  if ((flags & kFlagDirectory) != 0) attributes |= kDiscAttrDirectory;
  if ((flags & kFlagHidden) != 0) attributes |= kDiscAttrHidden;
  return attributes;
}

}  // namespace lumatree::discimage
