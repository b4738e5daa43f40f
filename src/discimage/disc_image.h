// The disc image reader's data model: one open image, the volumes found in it and the entries
// their walks produce, with the sector reads that every part of the reader goes through.
//
// How an image file maps to sectors. The data of a disc is a run of logical sectors. In a plain
// image each is 2048 bytes and sector 0 is the file's first byte; raw dumps store 2352 bytes per
// sector (sync, header and error-correction bytes around the 2048 bytes of user data) or 2336
// (mode 2 sectors without sync and header); some images put a header or a 150-sector pregap in
// front. Opening finds the primary volume descriptor, which belongs in logical sector 16, and
// derives from where it lies the sector size S and the byte `origin` of sector 0, so that sector n
// starts at origin + S * n. Everything the walks read is user data at the start of a sector.
//
// Memory. Everything an open image allocates comes from its private heap, which goes, with all
// that is still allocated from it, when the image is closed.
//
// Bounds. An image is untrusted input. Reads never run past a buffer (ByteReader); directories and
// descriptor chains that lead back to themselves are cut short; and the walks of one image read at
// most twice the image's size (and a little more), so that directory records that point many
// times at the same large directory cannot make listing take longer than reading the image twice.
#ifndef LUMATREE_DISCIMAGE_DISC_IMAGE_H_
#define LUMATREE_DISCIMAGE_DISC_IMAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discimage/iso9660_layout.h"
#include "discimage/read_ahead.h"
#include "io/byte_source.h"

namespace lumatree::discimage {

// DOS attribute bits of a reported entry.
inline constexpr uint8_t kDiscAttrHidden = 0x02;
inline constexpr uint8_t kDiscAttrDirectory = 0x10;
inline constexpr uint8_t kDiscAttrArchive = 0x20;

// A directory bigger than this is not read: it yields nothing (10 MiB).
inline constexpr uint32_t kMaxDirectorySize = 10 * 1024 * 1024;
// Directories are entered at most this deep below a volume's root. ISO 9660 allows 8 levels and
// Rock Ridge trees seldom go past a few dozen; the bound keeps the walk's stack small.
inline constexpr int kMaxDirectoryDepth = 255;
// A directory whose path already fills a reported name (1023 characters) is listed but not
// entered: every entry below it would be reported under the same cut name.
inline constexpr size_t kMaxReportedPath = 1023;

// One El Torito boot entry, as the catalogue holds it.
using BootEntry = std::array<std::byte, 32>;

// The descriptors a UDF volume is recognised by, which its walk (udf_walk.cc) starts from.
struct UdfDescriptors {
  explicit UdfDescriptors(std::pmr::memory_resource* heap)
      : primary(heap), logical(heap), partitions(heap), file_sets(heap) {}

  struct FileSet {
    std::array<std::byte, 512> descriptor{};
    uint32_t logical_volume = 0;  // index into `logical`
  };
  std::pmr::vector<std::array<std::byte, 512>> primary;     // primary volume descriptors
  std::pmr::vector<std::pmr::vector<std::byte>> logical;    // logical volume descriptors with maps
  std::pmr::vector<std::array<std::byte, 512>> partitions;  // partition descriptors
  std::pmr::vector<FileSet> file_sets;
};

struct DiscVolume {
  explicit DiscVolume(std::pmr::memory_resource* heap)
      : boot_entries(heap), prefix(heap), udf(heap) {}

  // The primary descriptor, the supplementary (Joliet) descriptor chosen in its place, or the Xbox
  // descriptor.
  std::array<std::byte, iso9660::kDescriptorSize> descriptor{};
  // Bootable El Torito entries in catalogue order, the default entry first.
  std::pmr::vector<BootEntry> boot_entries;
  bool joliet = false;
  bool xbox = false;
  bool udf_mark = false;
  uint64_t sector = 0;      // where the descriptor was found
  std::pmr::string prefix;  // the folder its entries are listed under ("" or "sessionN")
  // The entry of the folder its boot images are listed in, which they follow; 0xFFFFFFFF
  // (DiscEntry::kTopLevel) when it has none or was not walked yet.
  uint32_t boot_folder = 0xFFFFFFFFu;
  UdfDescriptors udf;
};

// Entry names, packed into blocks from the image's heap that never move once written.
class NameArena {
 public:
  explicit NameArena(std::pmr::memory_resource* heap) : heap_(heap), blocks_(heap) {}
  ~NameArena() {
    for (const Block& block : blocks_) heap_->deallocate(block.data, block.size, 1);
  }
  NameArena(const NameArena&) = delete;
  NameArena& operator=(const NameArena&) = delete;

  // A copy of name that lives as long as the arena.
  std::string_view Store(std::string_view name) {
    if (name.size() > left_) {
      const size_t size = name.size() > kBlockSize ? name.size() : kBlockSize;
      blocks_.push_back({static_cast<char*>(heap_->allocate(size, 1)), size});
      next_ = blocks_.back().data;
      left_ = size;
    }
    if (name.empty()) return {};
    std::memcpy(next_, name.data(), name.size());
    const std::string_view stored(next_, name.size());
    next_ += name.size();
    left_ -= name.size();
    return stored;
  }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  struct Block {
    char* data;
    size_t size;
  };
  std::pmr::memory_resource* heap_;
  std::pmr::vector<Block> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// One entry of the image. Paths are not stored: an entry names its parent, and the path is put
// together when the entry is reported, so that a deep tree costs memory per entry, not per path.
struct DiscEntry {
  static constexpr uint32_t kTopLevel = 0xFFFFFFFFu;

  uint64_t size = 0;
  const char* name = nullptr;  // in DiscImage::names
  uint32_t name_length = 0;
  uint32_t parent = kTopLevel;  // index of the directory entry it lies in
  uint32_t volume = 0;
  uint32_t dos_time = 0;  // 0: no valid date
  uint8_t attributes = kDiscAttrArchive;
};

struct DiscImage {
  explicit DiscImage(std::unique_ptr<io::RandomAccessSource> bytes)
      : source(std::move(bytes)), source_size(source->Size()) {}
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // Declared first, so that it goes last.
  std::pmr::unsynchronized_pool_resource heap;

  std::unique_ptr<io::RandomAccessSource> source;
  uint64_t source_size = 0;
  ReadAhead read_ahead{&heap};

  std::pmr::vector<DiscVolume> volumes{&heap};
  uint32_t scan_offset = 0;       // byte position of the primary descriptor minus 32,768
  uint32_t in_sector_origin = 0;  // origin of sector 0 when not 0; else the scan offset is
  uint32_t sector_size = 0;       // S

  // The UDF volume of a bridge disc, whose ISO 9660 descriptors were found first: its tree is
  // listed in place of theirs when it holds more (iso_walk.cc).
  std::pmr::vector<DiscVolume> udf_bridge{&heap};

  // A switch read when the image was opened.
  bool utf8_names = false;

  // Entries: built by the first ReadDiscEntry, then fixed. A deque, so that growing it never
  // moves what is already there.
  std::pmr::deque<DiscEntry> entries{&heap};
  NameArena names{&heap};
  bool entries_built = false;
  bool unreadable = false;  // the walks failed and found nothing
  uint32_t read_position = 0;

  // Bytes the walks may still read (directories, boot catalogues, boot sectors).
  uint64_t walk_budget = 0;

  // The path of the directory entry reported last, kept because its contents follow it.
  uint32_t cached_directory = DiscEntry::kTopLevel;
  std::pmr::string cached_path{&heap};
  // The path of the entry reported last, put together here so that reporting allocates nothing.
  std::pmr::string reported_path{&heap};
};

// A buffer from an image's heap that is not cleared first: for data read into it whole before it
// is looked at.
class HeapBuffer {
 public:
  HeapBuffer(std::pmr::memory_resource* heap, size_t size)
      : heap_(heap),
        data_(static_cast<std::byte*>(heap->allocate(size == 0 ? 1 : size))),
        size_(size) {}
  ~HeapBuffer() { heap_->deallocate(data_, size_ == 0 ? 1 : size_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  std::span<std::byte> span() { return {data_, size_}; }

 private:
  std::pmr::memory_resource* heap_;
  std::byte* data_;
  size_t size_;
};

// Byte position of logical sector n.
uint64_t SectorPosition(const DiscImage& image, uint64_t sector);
// Reads out.size() bytes at byte position pos; returns the number read.
size_t ReadImageBytes(DiscImage& image, uint64_t pos, std::span<std::byte> out);
// Reads out.size() bytes from the start of logical sector n; returns the number read.
size_t ReadSector(DiscImage& image, uint64_t sector, std::span<std::byte> out);
// Takes bytes from the walk budget; false (and the budget spent) when not that many are left.
bool ChargeWalkBudget(DiscImage& image, uint64_t bytes);
// Whether a run of `length` bytes starting at logical sector `first`, `per_sector` bytes from each
// sector, lies within the image and within the walk budget. Checked before a buffer is allocated
// for it, so that a length an image merely claims costs nothing.
bool RunFits(const DiscImage& image, uint64_t first, uint32_t per_sector, uint64_t length);
// Reads data that starts at logical sector `first` and runs on through the sectors after it,
// `per_sector` bytes from the start of each, so that the framing bytes of raw sectors never get
// mixed into it. Charged to the walk budget. False when not every byte could be read or the
// budget is spent; out then holds what was read.
bool ReadSectorRun(DiscImage& image, uint64_t first, uint32_t per_sector, std::span<std::byte> out);

// The DOS time word of a date and time as a disc records them; 0 when they are no valid date and
// time from 1980 to 2107.
uint32_t RecordedDosTime(int year, int month, int day, int hour, int minute, int second);

// Appends an entry and returns its index. name is stored as given (already in the ANSI code page).
uint32_t AddDiscEntry(DiscImage& image, uint32_t volume, uint32_t parent, std::string_view name,
                      uint64_t size, uint32_t dos_time, uint8_t attributes);
// Length of the path of an entry named name_length under a directory whose path (or, at the top,
// whose volume's prefix) is parent_path_length long: a path is the parent's, a backslash and the
// name, or the name alone under an empty one.
inline size_t ChildPathLength(size_t parent_path_length, size_t name_length) {
  return (parent_path_length == 0 ? 0 : parent_path_length + 1) + name_length;
}

// The walk of one volume's tree.
struct VolumeWalk {
  VolumeWalk(DiscImage& disc, uint32_t index) : image(disc), volume(index), open(&disc.heap) {}

  // Whether a directory starting at this sector is being walked: one leading back to it would
  // make the walk endless, so it is listed but not entered.
  bool IsOpen(uint64_t sector) const {
    for (uint64_t s : open) {
      if (s == sector) return true;
    }
    return false;
  }

  DiscImage& image;
  uint32_t volume;
  std::pmr::vector<uint64_t> open;  // first sectors of the directories being walked, root first
};

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_DISC_IMAGE_H_
