// The walk of a UDF volume's tree (ECMA-167 file structures, as OSTA UDF profiles them).
//
// The file set descriptor names the root directory's ICB. An ICB is a block holding a file entry
// (tag 261) or an extended file entry (tag 266): the file's type, its 64-bit information length,
// its times, and where its data lies, as short, long or extended allocation descriptors, or
// embedded in the entry itself. A directory's data is a run of file identifier descriptors (tag
// 257), each naming one child and its ICB; they are packed end to end and cross block boundaries,
// so a directory is read whole before it is parsed.
//
// Byte offsets:
//   descriptor tag (16 bytes): 0 identifier, 4 checksum (sum of bytes 0-3 and 5-15)
//   file set descriptor: 400 root directory ICB (long allocation descriptor)
//   ICB tag (at 16 in an entry): 4 strategy, 8 maximum entries, 11 file type, 18 flags (bits 0-2:
//     descriptor kind)
//   file entry: 56 information length, 84 modification time, 168 extended attributes length,
//     172 allocation descriptors length, 176 extended attributes, then the descriptors
//   extended file entry: 56 information length, 92 modification time, 208 and 212 the two
//     lengths, 216 extended attributes, then the descriptors
//   indirect entry (259): 36 the next ICB (long allocation descriptor)
//   allocation extent descriptor (258): 20 descriptors length, 24 descriptors
//   short descriptor (8): 0 length (top 2 bits: kind), 4 block
//   long descriptor (16): 0 length, 4 block, 8 partition reference
//   extended descriptor (20): 0 length, 12 block, 16 partition reference
//   file identifier descriptor: 18 characteristics (1 hidden, 2 directory, 4 deleted, 8 parent,
//     16 metadata), 19 identifier length, 20 ICB, 36 implementation use length, 38 implementation
//     use, then the identifier; padded to a multiple of 4
//   timestamp (12 bytes): 0 type and zone, 2 year, 4 month, 5 day, 6 hour, 7 minute, 8 second
//
// Hostile input. Every length is checked against the bytes that were read; every read lies within
// its partition and the image and is charged to the walk budget; allocation descriptor chains and
// indirect entries are followed a bounded number of times; a directory is walked at most once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "discimage/udf.h"
#include "io/byte_reader.h"
#include "platform/platform.h"

namespace lumatree::discimage {
namespace {

using io::ByteReader;

constexpr uint16_t kTagFileSet = 256;
constexpr uint16_t kTagFileIdentifier = 257;
constexpr uint16_t kTagAllocationExtent = 258;
constexpr uint16_t kTagIndirectEntry = 259;
constexpr uint16_t kTagFileEntry = 261;
constexpr uint16_t kTagExtendedFileEntry = 266;

constexpr size_t kRootIcb = 400;
constexpr size_t kFileSetSize = 512;
constexpr size_t kFileSetLocation = 248;  // in the logical volume descriptor

constexpr size_t kIcbTag = 16;
constexpr size_t kIcbStrategy = kIcbTag + 4;
constexpr size_t kIcbMaxEntries = kIcbTag + 8;
constexpr size_t kIcbFileType = kIcbTag + 11;
constexpr size_t kIcbFlags = kIcbTag + 18;
constexpr uint16_t kStrategyChained = 4096;
constexpr uint8_t kFileTypeDirectory = 4;
constexpr uint8_t kFileTypeStreamDirectory = 13;
// Types from here on are the volume's own files (VAT, metadata files), never a user's.
constexpr uint8_t kFirstInternalFileType = 248;
constexpr uint8_t kFileTypeVat = 248;
constexpr uint8_t kFileTypeMetadata = 250;
constexpr uint8_t kFileTypeMetadataMirror = 251;
// The virtual allocation table holds one 32-bit physical block per virtual block, 0xFFFFFFFF for
// none. From UDF 2.00 on it is a file of type 248 with a header in front, whose length is its first
// field; in UDF 1.50, a file of type 0 whose entries are followed by an identifier (a flags byte,
// then "*UDF Virtual Alloc Tbl") and the previous table's location: 36 bytes.
constexpr size_t kVatHeaderLength = 0;
constexpr uint8_t kFileTypeNone = 0;
constexpr size_t kOldVatTrailer = 36;
constexpr size_t kOldVatIdentifier = 1;  // in the trailer
constexpr uint32_t kUnmappedBlock = 0xFFFFFFFF;
// The table's entry is the last block written. Images of discs may end in blocks never written
// (zeros: padding, run-out), which are passed over as far as kVatReach blocks back (8 MiB with
// 2048-byte blocks, far more than any run-out); of the written ones, it is looked for in the last
// kVatSearch.
constexpr uint64_t kVatSearch = 32;
constexpr uint64_t kVatReach = 4096;
constexpr uint16_t kAdKindMask = 7;
constexpr uint16_t kAdShort = 0;
constexpr uint16_t kAdLong = 1;
constexpr uint16_t kAdExtended = 2;
constexpr uint16_t kAdEmbedded = 3;

constexpr size_t kInformationLength = 56;
constexpr size_t kFeModificationTime = 84;
constexpr size_t kFeEaLength = 168;
constexpr size_t kFeAdLength = 172;
constexpr size_t kFeExtendedAttributes = 176;
constexpr size_t kEfeModificationTime = 92;
constexpr size_t kEfeEaLength = 208;
constexpr size_t kEfeAdLength = 212;
constexpr size_t kEfeExtendedAttributes = 216;

constexpr size_t kIndirectIcb = 36;
constexpr size_t kAedAdLength = 20;
constexpr size_t kAedDescriptors = 24;

constexpr size_t kShortAdSize = 8;
constexpr size_t kLongAdSize = 16;
constexpr size_t kExtendedAdSize = 20;
constexpr uint32_t kExtentLengthMask = 0x3FFFFFFF;
constexpr uint32_t kExtentRecorded = 0;
constexpr uint32_t kExtentContinues = 3;

constexpr size_t kFidCharacteristics = 18;
constexpr size_t kFidIdentifierLength = 19;
constexpr size_t kFidIcb = 20;
constexpr size_t kFidImplementationUseLength = 36;
constexpr size_t kFidImplementationUse = 38;
constexpr uint8_t kFidHidden = 0x01;
constexpr uint8_t kFidDeleted = 0x04;
constexpr uint8_t kFidParent = 0x08;
constexpr uint8_t kFidMetadata = 0x10;
// UDF 1.50 keeps the space a volume must not allocate (spare packets, blocks gone bad) as a hidden
// file of this name in the root; later revisions keep it as a stream, which is never listed.
constexpr std::string_view kNonAllocatableSpace = "Non-Allocatable Space";

// Block sizes UDF allows: a power of two from 512 to 64 KiB, the larger ones for hard disks.
constexpr uint32_t kMinBlockSize = 512;
constexpr uint32_t kMaxBlockSize = 64 * 1024;
// An ICB is one entry, or with strategy 4096 a few rewritten in place; more hops than this
// through chained or indirect entries means a loop.
constexpr int kMaxIcbHops = 256;
// A file's allocation descriptors continue in at most this many further blocks: with 2048-byte
// blocks that is over 100,000 extents, far more than any writer fragments one directory into.
constexpr int kMaxAllocationBlocks = 1024;
// A directory of at most 10 MiB in more extents than this is damaged: writers allocate whole
// blocks, so even one-block extents of 512 bytes come to 20,480.
constexpr size_t kMaxExtents = 32 * 1024;

// Where a piece of the volume lies: a block of the partition a map names.
struct Location {
  uint16_t partition = 0;
  uint32_t block = 0;
  uint64_t Key() const { return (uint64_t{partition} << 32) | block; }
};

struct Extent {
  Location at;
  uint32_t length = 0;
  bool recorded = true;  // false: allocated or not, but never written; reads as zeros
};

// What a file entry says about its file.
struct Node {
  uint8_t file_type = 0;
  uint64_t size = 0;
  uint32_t dos_time = 0;
  bool embedded = false;
  explicit Node(std::pmr::memory_resource* heap) : data(heap), extents(heap) {}
  std::pmr::vector<std::byte> data;  // embedded data
  std::pmr::vector<Extent> extents;
  bool extents_complete = true;  // false when a continuation could not be read
};

uint16_t TagOf(std::span<const std::byte> descriptor) {
  ByteReader in(descriptor);
  const uint16_t identifier = in.U16LeAt(0);
  return in.ok() && UdfTagIs(descriptor, identifier) ? identifier : 0;
}

Location LongAdLocation(ByteReader& in, size_t at) {
  return {in.U16LeAt(at + 8), in.U32LeAt(at + 4)};
}

// A name in OSTA compressed Unicode: a compression byte, then 8-bit characters (8, Latin-1) or
// UCS-2 big-endian ones (16). Empty for a deleted name (254, 255) or one of no known kind.
std::string CompressedUnicodeName(std::span<const std::byte> identifier) {
  if (identifier.empty()) return {};
  const uint8_t compression = std::to_integer<uint8_t>(identifier[0]);
  const std::span<const std::byte> chars = identifier.subspan(1);
  std::vector<uint8_t> ucs2;
  if (compression == 8) {
    const bool ascii =
        std::all_of(chars.begin(), chars.end(), [](std::byte b) { return b < std::byte{0x80}; });
    if (ascii) return std::string(reinterpret_cast<const char*>(chars.data()), chars.size());
    // Latin-1 is the first 256 characters of UCS-2.
    for (std::byte b : chars) {
      ucs2.push_back(0);
      ucs2.push_back(std::to_integer<uint8_t>(b));
    }
  } else if (compression == 16) {
    const std::span<const std::byte> units = chars.first(chars.size() / 2 * 2);
    bool ascii = true;
    for (size_t i = 0; i < units.size() && ascii; i += 2) {
      ascii = units[i] == std::byte{0} && units[i + 1] < std::byte{0x80};
    }
    if (ascii) {
      std::string name(units.size() / 2, '\0');
      for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>(units[2 * i + 1]);
      return name;
    }
    for (std::byte b : units) ucs2.push_back(std::to_integer<uint8_t>(b));
  } else {
    return {};
  }
  return platform::Ucs2BeToAnsi(ucs2);
}

class UdfWalker {
 public:
  UdfWalker(DiscImage& image, uint32_t volume)
      : walk_(image, volume),
        vat_(&image.heap),
        metadata_extents_(&image.heap),
        seen_(&image.heap),
        icb_block_(&image.heap) {}

  bool Walk() {
    const UdfDescriptors& udf = walk_.image.volumes[walk_.volume].udf;
    if (udf.logical.empty()) return false;
    const size_t logical_volume = udf.file_sets.empty() ? 0 : udf.file_sets.front().logical_volume;
    maps_ = UdfPartitionMaps(udf, logical_volume);
    block_size_ = UdfBlockSize(udf, logical_volume);
    if (block_size_ < kMinBlockSize || block_size_ > kMaxBlockSize ||
        (block_size_ & (block_size_ - 1)) != 0) {
      return false;
    }
    for (size_t i = 0; i < maps_.size(); ++i) {
      if (maps_[i].kind == UdfPartitionMap::Kind::kSparable &&
          !ChargeWalkBudget(walk_.image, LoadUdfSparingTable(walk_.image, block_size_, maps_[i]))) {
        return false;
      }
      if (maps_[i].kind == UdfPartitionMap::Kind::kVirtual && vat_map_ == SIZE_MAX) LoadVat(i);
      if (maps_[i].kind == UdfPartitionMap::Kind::kMetadata && metadata_map_ == SIZE_MAX) {
        LoadMetadata(i);
      }
    }
    // Loading found the file set where the partition is read directly; in a virtual partition
    // only the walk, with the table loaded, can reach it.
    std::array<std::byte, kFileSetSize> file_set{};
    if (!udf.file_sets.empty()) {
      file_set = udf.file_sets.front().descriptor;
    } else {
      ByteReader logical(udf.logical[logical_volume]);
      const Location at = LongAdLocation(logical, kFileSetLocation);
      if (!logical.ok() || !Read(at, 0, file_set)) return false;
    }
    if (!UdfTagIs(file_set, kTagFileSet)) return false;
    ByteReader descriptor(file_set);
    const Location root = LongAdLocation(descriptor, kRootIcb);
    Node node(&walk_.image.heap);
    if (!ReadNode(root, &node) || node.file_type != kFileTypeDirectory) return false;
    seen_.insert(root.Key());
    return WalkDirectory(node, DiscEntry::kTopLevel,
                         walk_.image.volumes[walk_.volume].prefix.size(), 0);
  }

 private:
  // Reads n bytes at byte `offset` into block `at` of its partition: false when that lies outside
  // the partition or the image, or the walk budget is spent.
  bool Read(Location at, uint64_t offset, std::span<std::byte> out) {
    if (at.partition >= maps_.size()) return false;
    const UdfPartitionMap& map = maps_[at.partition];
    if (map.Direct()) return ReadPhysical(map, at.block, offset, out);
    if (at.partition == metadata_map_) return ReadMetadata(map, at.block, offset, out);
    if (map.kind != UdfPartitionMap::Kind::kVirtual || at.partition != vat_map_) return false;
    // Virtual blocks need not lie together: each is mapped through the table on its own.
    uint64_t block = at.block + offset / block_size_;
    size_t within = static_cast<size_t>(offset % block_size_);
    for (size_t done = 0; done < out.size(); ++block, within = 0) {
      if (block >= vat_.size() || vat_[block] == kUnmappedBlock) return false;
      const size_t n = std::min<size_t>(block_size_ - within, out.size() - done);
      if (!ReadPhysical(map, vat_[block], within, out.subspan(done, n))) return false;
      done += n;
    }
    return true;
  }

  bool ReadPhysical(const UdfPartitionMap& map, uint32_t block, uint64_t offset,
                    std::span<std::byte> out) {
    if (!map.found) return false;
    const uint64_t partition_bytes = map.length * block_size_;
    const uint64_t from = uint64_t{block} * block_size_ + offset;
    if (from > partition_bytes || out.size() > partition_bytes - from) return false;
    DiscImage& image = walk_.image;
    // Not worth the budget when it cannot all be read; with spared packets, only the read can tell.
    const uint64_t pos = map.start * block_size_ + from;
    if (!map.Spares() && (pos > image.source_size || out.size() > image.source_size - pos)) {
      return false;
    }
    if (!ChargeWalkBudget(image, out.size())) return false;
    return ReadUdfPartitionBytes(image, map, block_size_, from, out) == out.size();
  }

  // Reads from the metadata partition: its block n is the n-th block of the metadata file's
  // extents, which lie in the physical partition beneath.
  bool ReadMetadata(const UdfPartitionMap& map, uint32_t first, uint64_t offset,
                    std::span<std::byte> out) {
    uint64_t block = first + offset / block_size_;
    size_t within = static_cast<size_t>(offset % block_size_);
    for (size_t done = 0; done < out.size(); ++block, within = 0) {
      uint64_t skip = block;
      const Extent* found = nullptr;
      for (const Extent& extent : metadata_extents_) {
        const uint64_t blocks = extent.length / block_size_;
        if (skip < blocks) {
          found = &extent;
          break;
        }
        skip -= blocks;
      }
      if (found == nullptr || !found->recorded) return false;
      const size_t n = std::min<size_t>(block_size_ - within, out.size() - done);
      if (!ReadPhysical(map, static_cast<uint32_t>(found->at.block + skip), within,
                        out.subspan(done, n))) {
        return false;
      }
      done += n;
    }
    return true;
  }

  // Adds a map that reads the partition beneath maps_[index] directly; returns its reference.
  std::optional<uint16_t> PhysicalBeneath(size_t index) {
    UdfPartitionMap physical = maps_[index];
    if (!physical.found) return std::nullopt;
    physical.kind = UdfPartitionMap::Kind::kPhysical;
    maps_.push_back(physical);
    return static_cast<uint16_t>(maps_.size() - 1);
  }

  // Loads the extents of the metadata partition maps_[index]'s file, or of its mirror when the
  // file cannot be read.
  void LoadMetadata(size_t index) {
    const std::optional<uint16_t> reference = PhysicalBeneath(index);
    if (!reference) return;
    for (const uint32_t block : {maps_[index].metadata_file, maps_[index].metadata_mirror}) {
      Node node(&walk_.image.heap);
      if (ReadNode({*reference, block}, &node, true) &&
          (node.file_type == kFileTypeMetadata || node.file_type == kFileTypeMetadataMirror) &&
          !node.embedded && node.extents_complete) {
        metadata_extents_.assign(node.extents.begin(), node.extents.end());
        metadata_map_ = index;
        return;
      }
    }
  }

  // Loads the virtual allocation table of the virtual partition maps_[index], in either form,
  // looking back from the image's end (or the partition's, when that comes first). Its blocks are
  // read through a map of the physical partition beneath, added to maps_ for the purpose.
  void LoadVat(size_t index) {
    const UdfPartitionMap physical = maps_[index];
    const uint64_t end =
        std::min(walk_.image.source_size / block_size_, physical.start + physical.length);
    if (!physical.found || end <= physical.start) return;
    const uint16_t reference = *PhysicalBeneath(index);
    std::pmr::vector<std::byte> block(&walk_.image.heap);
    Node node(&walk_.image.heap);
    uint64_t written = 0;
    for (uint64_t back = 1;
         back <= kVatReach && written < kVatSearch && back <= end - physical.start; ++back) {
      const Location at{reference, static_cast<uint32_t>(end - back - physical.start)};
      if (!ReadBlock(at, &block)) return;
      if (std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; })) {
        continue;
      }
      ++written;
      if (!ReadNode(at, &node, true)) continue;
      if (node.file_type != kFileTypeVat && node.file_type != kFileTypeNone) continue;
      std::pmr::vector<std::byte> table(&walk_.image.heap);
      if (!ReadData(node, &table)) return;
      ByteReader in(table);
      size_t first = 0;
      size_t entries = 0;
      if (node.file_type == kFileTypeVat) {
        first = in.U16LeAt(kVatHeaderLength);
        if (!in.ok() || first > table.size()) return;
        entries = (table.size() - first) / 4;
      } else {
        // A file of no particular type is the table only when it ends as one.
        if (table.size() < kOldVatTrailer ||
            !in.MatchesAt(table.size() - kOldVatTrailer + kOldVatIdentifier,
                          "*UDF Virtual Alloc Tbl")) {
          continue;
        }
        entries = (table.size() - kOldVatTrailer) / 4;
      }
      vat_.resize(entries);
      for (size_t i = 0; i < entries; ++i) vat_[i] = in.U32LeAt(first + 4 * i);
      vat_map_ = index;
      return;
    }
  }

  bool ReadBlock(Location at, std::pmr::vector<std::byte>* block) {
    block->resize(block_size_);
    return Read(at, 0, *block);
  }

  // Appends the allocation descriptors of kind `kind` in `descriptors` to node->extents,
  // following continuations. `partition` is the entry's own, for short descriptors.
  void AddExtents(std::span<const std::byte> descriptors, uint16_t kind, uint16_t partition,
                  Node* node) {
    const size_t size = kind == kAdShort  ? kShortAdSize
                        : kind == kAdLong ? kLongAdSize
                                          : kExtendedAdSize;
    std::pmr::vector<std::byte> continuation(&walk_.image.heap);
    uint64_t covered = 0;
    std::pmr::vector<uint64_t> chain(&walk_.image.heap);  // the continuation blocks read
    for (int blocks = 0;;) {
      ByteReader in(descriptors);
      std::optional<Location> next;
      for (size_t at = 0; in.size() - at >= size; at += size) {
        const uint32_t word = in.U32LeAt(at);
        const uint32_t length = word & kExtentLengthMask;
        if (length == 0) break;
        Extent extent;
        extent.length = length;
        extent.recorded = (word >> 30) == kExtentRecorded;
        if (kind == kAdShort) {
          extent.at = {partition, in.U32LeAt(at + 4)};
        } else if (kind == kAdLong) {
          extent.at = LongAdLocation(in, at);
        } else {
          extent.at = {in.U16LeAt(at + 16), in.U32LeAt(at + 12)};
        }
        if ((word >> 30) == kExtentContinues) {
          next = extent.at;
          break;
        }
        node->extents.push_back(extent);
        covered += length;
        // Descriptors past the information length describe nothing that is read.
        if (covered >= node->size) return;
        if (node->extents.size() >= kMaxExtents) {
          node->extents_complete = false;
          return;
        }
      }
      if (!next) return;
      // A chain that leads back into itself ends at once rather than after the cap's worth of
      // reads, which would spend the walk budget that the rest of the tree needs.
      const bool again = std::find(chain.begin(), chain.end(), next->Key()) != chain.end();
      chain.push_back(next->Key());
      if (again || ++blocks > kMaxAllocationBlocks || !ReadBlock(*next, &continuation) ||
          !UdfTagIs(continuation, kTagAllocationExtent)) {
        node->extents_complete = false;
        return;
      }
      ByteReader aed(continuation);
      const uint32_t length = aed.U32LeAt(kAedAdLength);
      if (length > continuation.size() - kAedDescriptors) {
        node->extents_complete = false;
        return;
      }
      descriptors = std::span<const std::byte>(continuation).subspan(kAedDescriptors, length);
      // The next continuation is read into the same buffer only once these are parsed.
    }
  }

  // Parses a file entry or extended file entry read from `at`. Where a directory's data lies is
  // always kept; a file's only `with_data`.
  bool ParseEntry(std::span<const std::byte> entry, bool extended, Location at, bool with_data,
                  Node* node) {
    ByteReader in(entry);
    node->data.clear();
    node->extents.clear();
    node->extents_complete = true;
    node->embedded = false;
    node->file_type = in.U8At(kIcbFileType);
    node->size =
        in.U32LeAt(kInformationLength) | (uint64_t{in.U32LeAt(kInformationLength + 4)} << 32);
    node->dos_time =
        UdfTimestampDosTime(in.BytesAt(extended ? kEfeModificationTime : kFeModificationTime, 12));
    const uint32_t ea_length = in.U32LeAt(extended ? kEfeEaLength : kFeEaLength);
    const uint32_t ad_length = in.U32LeAt(extended ? kEfeAdLength : kFeAdLength);
    const size_t fixed = extended ? kEfeExtendedAttributes : kFeExtendedAttributes;
    const uint16_t kind = in.U16LeAt(kIcbFlags) & kAdKindMask;
    if (!in.ok() || fixed > entry.size() || ea_length > entry.size() - fixed ||
        ad_length > entry.size() - fixed - ea_length) {
      return false;
    }
    const std::span<const std::byte> descriptors = entry.subspan(fixed + ea_length, ad_length);
    if (kind == kAdEmbedded) {
      node->embedded = true;
      if (node->file_type == kFileTypeDirectory || with_data) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(node->size, descriptors.size()));
        node->data.assign(descriptors.begin(), descriptors.begin() + static_cast<ptrdiff_t>(n));
      }
    } else if (kind == kAdShort || kind == kAdLong || kind == kAdExtended) {
      // Of the files listed, only a directory's data is read; a file's size is its information
      // length.
      if (node->file_type == kFileTypeDirectory || with_data) {
        AddExtents(descriptors, kind, at.partition, node);
      }
    } else {
      return false;
    }
    return true;
  }

  // Reads the file entry an ICB holds now: with strategy 4, the entry at its location (or where
  // indirect entries lead); with strategy 4096, the last of the entries recorded one after another
  // from there, following an indirect entry to where they go on.
  bool ReadNode(Location at, Node* node, bool with_data = false) {
    std::pmr::vector<std::byte>& block = icb_block_;
    bool found = false;
    // Blocks of the current ICB extent still to look at (its first entry's maximum number of
    // entries): a block past them belongs to some other file.
    uint32_t slots = 0;
    // The blocks read so far: indirect entries that lead back end the chain at once.
    std::pmr::vector<uint64_t> visited(&walk_.image.heap);
    for (int hops = 0; hops < kMaxIcbHops; ++hops) {
      if (std::find(visited.begin(), visited.end(), at.Key()) != visited.end()) break;
      visited.push_back(at.Key());
      if (!ReadBlock(at, &block)) break;
      const uint16_t tag = TagOf(block);
      if (tag == kTagIndirectEntry) {
        ByteReader in(block);
        at = LongAdLocation(in, kIndirectIcb);
        slots = 0;
        continue;
      }
      if (tag != kTagFileEntry && tag != kTagExtendedFileEntry) break;
      Node parsed(&walk_.image.heap);
      if (!ParseEntry(block, tag == kTagExtendedFileEntry, at, with_data, &parsed)) break;
      *node = std::move(parsed);
      found = true;
      ByteReader icb(block);
      if (icb.U16LeAt(kIcbStrategy) != kStrategyChained) break;
      if (slots == 0) slots = std::max<uint32_t>(icb.U16LeAt(kIcbMaxEntries), 1);
      if (--slots == 0) break;
      ++at.block;
    }
    return found;
  }

  // The bytes of a directory, as far as they can be read; empty (false) when they cannot.
  bool ReadData(const Node& node, std::pmr::vector<std::byte>* data) {
    if (node.size > kMaxDirectorySize) return false;
    if (node.embedded) {
      *data = node.data;
      return true;
    }
    // Sized by what the extents cover, not by what the entry claims, and each extent checked
    // against the image before anything is allocated for it.
    uint64_t covered = 0;
    for (const Extent& extent : node.extents) {
      if (covered >= node.size) break;
      covered += extent.length;
    }
    const size_t n = static_cast<size_t>(std::min(covered, node.size));
    if (n > walk_.image.walk_budget) return false;
    data->assign(n, std::byte{0});
    size_t done = 0;
    for (const Extent& extent : node.extents) {
      if (done >= n) break;
      const size_t part = std::min<size_t>(extent.length, n - done);
      if (extent.recorded && !Read(extent.at, 0, std::span<std::byte>(*data).subspan(done, part))) {
        data->resize(done);
        return false;
      }
      done += part;
    }
    return node.extents_complete;
  }

  bool WalkDirectory(const Node& directory, uint32_t parent, size_t path_length, int depth) {
    std::pmr::vector<std::byte> data(&walk_.image.heap);
    // What was read before a damaged part is still listed.
    bool result = ReadData(directory, &data);
    DiscImage& image = walk_.image;
    const std::span<const std::byte> bytes = data;
    size_t pos = 0;
    while (bytes.size() - pos >= kFidImplementationUse) {
      const std::span<const std::byte> rest = bytes.subspan(pos);
      ByteReader fid(rest);
      if (!UdfTagIs(rest, kTagFileIdentifier)) {
        // Zero bytes after the last descriptor are the unused end of a block, not damage.
        if (std::any_of(rest.begin(), rest.end(), [](std::byte b) { return b != std::byte{0}; })) {
          result = false;
        }
        break;
      }
      const uint8_t characteristics = fid.U8At(kFidCharacteristics);
      const uint8_t identifier_length = fid.U8At(kFidIdentifierLength);
      const uint16_t use_length = fid.U16LeAt(kFidImplementationUseLength);
      const size_t length =
          (kFidImplementationUse + size_t{use_length} + identifier_length + 3) & ~size_t{3};
      const std::span<const std::byte> identifier =
          fid.BytesAt(kFidImplementationUse + use_length, identifier_length);
      if (!fid.ok() || length > rest.size()) {
        result = false;
        break;
      }
      pos += length;
      if ((characteristics & (kFidDeleted | kFidParent | kFidMetadata)) != 0) continue;
      const std::string name = CompressedUnicodeName(identifier);
      if (name.empty()) continue;
      if (depth == 0 && (characteristics & kFidHidden) != 0 && name == kNonAllocatableSpace) {
        continue;
      }
      const Location child = LongAdLocation(fid, kFidIcb);
      Node node(&walk_.image.heap);
      if (!ReadNode(child, &node)) {
        result = false;
        continue;
      }
      if (node.file_type == kFileTypeStreamDirectory || node.file_type >= kFirstInternalFileType) {
        continue;
      }
      const bool is_directory = node.file_type == kFileTypeDirectory;
      uint8_t attributes = kDiscAttrArchive;
      if (is_directory) attributes |= kDiscAttrDirectory;
      if ((characteristics & kFidHidden) != 0) attributes |= kDiscAttrHidden;
      const uint32_t added =
          AddDiscEntry(image, walk_.volume, parent, name, node.size, node.dos_time, attributes);
      if (!is_directory) continue;
      const size_t child_path = ChildPathLength(path_length, name.size());
      // A directory met before (a hard link, or one that contains itself), or too deep or long
      // to list what lies below it, is listed without its contents.
      if (depth >= kMaxDirectoryDepth || child_path >= kMaxReportedPath ||
          !seen_.insert(child.Key()).second) {
        continue;
      }
      if (!WalkDirectory(node, added, child_path, depth + 1)) result = false;
    }
    return result;
  }

  VolumeWalk walk_;
  std::vector<UdfPartitionMap> maps_;
  std::pmr::vector<uint32_t> vat_;             // the virtual partition's table, when one was loaded
  size_t vat_map_ = SIZE_MAX;                  // the map it belongs to
  std::pmr::vector<Extent> metadata_extents_;  // the metadata partition's file, when loaded
  size_t metadata_map_ = SIZE_MAX;             // the map it belongs to
  uint32_t block_size_ = 0;
  // ICB locations of the directories walked: a set, since a hostile volume may hold many.
  std::pmr::unordered_set<uint64_t> seen_;
  // The block ReadNode reads entries into, kept from one call to the next.
  std::pmr::vector<std::byte> icb_block_;
};

}  // namespace

uint32_t UdfTimestampDosTime(std::span<const std::byte> timestamp) {
  ByteReader in(timestamp);
  const int year = static_cast<int16_t>(in.U16LeAt(2));
  const int month = in.U8At(4);
  const int day = in.U8At(5);
  const int hour = in.U8At(6);
  const int minute = in.U8At(7);
  const int second = in.U8At(8);
  // As with ISO 9660 recording dates, the zone offset is not applied: the recorded local time is
  // what the disc shows.
  if (!in.ok()) return 0;
  return RecordedDosTime(year, month, day, hour, minute, second);
}

bool WalkUdfVolume(DiscImage& image, uint32_t volume) {
  return UdfWalker(image, volume).Walk();
}

}  // namespace lumatree::discimage
