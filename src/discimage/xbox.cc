// The descriptor lies 32 sectors into the volume; its root directory is given by first sector and
// size. A directory entry:
//
//   0 left subtree (u16, 4-byte units, 0 = none)   2 right subtree   4 first sector (u32)
//   8 size in bytes (u32)   12 attributes (10h directory, 02h hidden)   13 name length n   14 name
//
// Sector numbers count from the start of the volume, that is 32 sectors before the descriptor; in
// an image that holds nothing but the Xbox volume that is the image's own sector 0.
#include "discimage/xbox.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "io/byte_reader.h"
#include "platform/platform.h"

namespace lumatree::discimage {
namespace {

using io::ByteReader;

constexpr std::string_view kXboxMark = "MICROSOFT*XBOX*MEDIA";
constexpr size_t kMarkAtEnd = 2028;
constexpr size_t kRootSector = 20;
constexpr size_t kRootSize = 24;
constexpr uint32_t kDescriptorSector = 32;

constexpr size_t kLeft = 0;
constexpr size_t kRight = 2;
constexpr size_t kFirstSector = 4;
constexpr size_t kFileSize = 8;
constexpr size_t kAttributes = 12;
constexpr size_t kNameLength = 13;
constexpr size_t kName = 14;
constexpr uint32_t kOffsetUnit = 4;
constexpr uint8_t kXboxDirectory = 0x10;
constexpr uint8_t kXboxHidden = 0x02;

class XboxWalker {
 public:
  XboxWalker(DiscImage& image, uint32_t volume)
      : walk_(image, volume),
        base_(image.volumes[volume].sector >= kDescriptorSector
                  ? image.volumes[volume].sector - kDescriptorSector
                  : 0) {}

  bool Walk() {
    ByteReader descriptor(walk_.image.volumes[walk_.volume].descriptor);
    return WalkDirectory(descriptor.U32LeAt(kRootSector), descriptor.U32LeAt(kRootSize),
                         DiscEntry::kTopLevel, 0, 0);
  }

 private:
  bool WalkDirectory(uint32_t sector, uint32_t size, uint32_t parent, size_t path_length,
                     int depth) {
    if (sector == 0 || size == 0) return true;
    if (size > kMaxDirectorySize) return false;
    DiscImage& image = walk_.image;
    const uint64_t first = base_ + sector;
    if (!RunFits(image, first, iso9660::kDescriptorSize, size)) return false;
    HeapBuffer data(&image.heap, size);
    if (!ReadSectorRun(image, first, iso9660::kDescriptorSize, data.span())) return false;
    walk_.open.push_back(first);

    const std::span<const std::byte> directory = data.span();
    // Each entry starts at a multiple of 4 and is visited once: offsets that lead back to an entry
    // already seen end that branch, so a tree whose offsets loop still ends.
    std::pmr::vector<bool> seen(size / kOffsetUnit + 1, false, &image.heap);
    std::pmr::vector<uint16_t> right_subtrees(&image.heap);
    bool result = true;
    size_t offset = 0;
    for (;;) {
      ByteReader entry(directory.subspan(std::min(offset, directory.size())));
      const size_t name_length = entry.U8At(kNameLength);
      const std::span<const std::byte> name_bytes = entry.BytesAt(kName, name_length);
      if (!entry.ok() || seen[offset / kOffsetUnit]) {
        // An offset past the data, an entry running past it, or one already listed.
        result = false;
      } else {
        seen[offset / kOffsetUnit] = true;
        const uint8_t attributes = entry.U8At(kAttributes);
        uint8_t reported = kDiscAttrArchive;
        if ((attributes & kXboxDirectory) != 0) reported |= kDiscAttrDirectory;
        if ((attributes & kXboxHidden) != 0) reported |= kDiscAttrHidden;
        std::string_view raw(reinterpret_cast<const char*>(name_bytes.data()), name_bytes.size());
        // Names are Windows-1252; the 0xFF that fills a directory's unused space is no character
        // of a name, though some writers count it into the name's length.
        while (!raw.empty() && raw.back() == '\xFF') raw.remove_suffix(1);
        const std::string name = platform::Windows1252ToAnsi(raw);
        const uint32_t added =
            AddDiscEntry(image, walk_.volume, parent, name, entry.U32LeAt(kFileSize), 0, reported);
        if ((attributes & kXboxDirectory) != 0) {
          const uint32_t child_sector = entry.U32LeAt(kFirstSector);
          const size_t child_path = ChildPathLength(path_length, name.size());
          if (depth < kMaxDirectoryDepth && child_path < kMaxReportedPath &&
              !walk_.IsOpen(base_ + child_sector) &&
              !WalkDirectory(child_sector, entry.U32LeAt(kFileSize), added, child_path,
                             depth + 1)) {
            result = false;
          }
        }
        const uint16_t right = entry.U16LeAt(kRight);
        if (right != 0) right_subtrees.push_back(right);
        const uint16_t left = entry.U16LeAt(kLeft);
        if (left != 0) {
          offset = size_t{left} * kOffsetUnit;
          continue;
        }
      }
      if (right_subtrees.empty()) break;
      offset = size_t{right_subtrees.back()} * kOffsetUnit;
      right_subtrees.pop_back();
    }
    walk_.open.pop_back();
    return result;
  }

  VolumeWalk walk_;
  uint64_t base_;
};

}  // namespace

bool IsXboxDescriptor(std::span<const std::byte> descriptor) {
  ByteReader in(descriptor);
  return in.MatchesAt(0, kXboxMark) && in.MatchesAt(kMarkAtEnd, kXboxMark);
}

bool WalkXboxVolume(DiscImage& image, uint32_t volume) {
  return XboxWalker(image, volume).Walk();
}

}  // namespace lumatree::discimage
