// UDF volumes. The descriptor scan watches for the UDF volume recognition sequence ("BEA01",
// "NSR02" or "NSR03", "TEA01" at a fixed spacing). An image whose sequence comes before any
// ISO 9660 primary descriptor is a UDF image: its volume, partition, logical volume and file set
// descriptors are loaded into a single UDF volume, whose walk (udf_walk.cc) lists the tree of its
// first file set. An image that carries ISO 9660 descriptors in front of its sequence (the bridge
// layout) has its UDF volume loaded beside them, and the tree that holds more is listed.
#ifndef LUMATREE_DISCIMAGE_UDF_H_
#define LUMATREE_DISCIMAGE_UDF_H_

#include <array>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "discimage/disc_image.h"

namespace lumatree::discimage {

// Follows the recognition sequence through the scan windows of an open.
class UdfRecognition {
 public:
  // Looks at the descriptor that begins at the first byte of a scan window lying at byte
  // 32,768 + offset. True when this completes the sequence; spacing() is then the sector size.
  bool See(std::span<const std::byte> window, uint32_t offset);
  uint32_t spacing() const { return spacing_; }

 private:
  int state_ = 0;  // 0 nothing seen, 1 "BEA01" seen, 2 "NSR0x" seen
  uint32_t last_ = 0;
  uint32_t spacing_ = 0;
};

// Loads the UDF volume of an image whose recognition completed with sector size
// image.sector_size, and makes it the image's only volume. False when it cannot be loaded; the
// image's origin is then 0.
bool LoadUdfVolume(DiscImage& image);

// Looks for the UDF recognition sequence among the descriptors that follow the first volume's
// primary descriptor, and loads the UDF volume it announces into image.udf_bridge. False when
// there is none or it cannot be loaded.
bool LoadUdfBridge(DiscImage& image);

// One entry of a logical volume's partition map table, resolved to the partition it maps. Type 1
// maps name a partition directly. Type 2 maps say by their identifier how blocks are mapped:
// a sparable partition is read as its physical partition, except for the packets its sparing
// table moved elsewhere (rewritable media replace packets that went bad); virtual (VAT) and
// metadata partitions are mapped by the walk, through the table or file that describes them.
struct UdfPartitionMap {
  enum class Kind { kPhysical, kSparable, kVirtual, kMetadata, kUnknown };
  // A packet of a sparable partition that was moved: its first block (partition-relative) and the
  // sector it now starts at.
  struct SparedPacket {
    uint32_t original = 0;
    uint32_t mapped = 0;
    bool operator<(const SparedPacket& o) const { return original < o.original; }
  };
  // A sparable map names up to four copies of its sparing table.
  static constexpr size_t kMaxSparingTables = 4;

  Kind kind = Kind::kUnknown;
  uint16_t number = 0;  // the partition descriptor's partition number
  bool found = false;   // whether a partition descriptor with that number was loaded
  uint64_t start = 0;   // its first sector
  uint64_t length = 0;  // its length in sectors
  // A metadata partition's blocks are those of a file in the physical partition beneath it
  // (with a mirror copy): the blocks of their entries.
  uint32_t metadata_file = 0;
  uint32_t metadata_mirror = 0;
  // A sparable partition: its packet length in blocks, where the copies of its sparing table lie
  // (sectors) and how long each is, and, once LoadUdfSparingTable has read one, the packets it
  // moved, sorted by original block.
  uint16_t packet_length = 0;
  uint32_t sparing_table_size = 0;
  std::array<uint32_t, kMaxSparingTables> sparing_tables{};
  size_t sparing_table_count = 0;
  std::pmr::vector<SparedPacket> spared;

  // Whether its blocks can be read as start + block (or through the spared packets).
  bool Direct() const { return found && (kind == Kind::kPhysical || kind == Kind::kSparable); }
  // Whether blocks are read through spared packets; they then lie together only within a packet.
  bool Spares() const { return !spared.empty() && packet_length != 0; }
  // The sector that holds block `block` of a directly read partition.
  uint64_t Sector(uint64_t block) const;
};

// Whether a descriptor's 16-byte tag has this identifier and a right checksum (the sum of its
// other bytes).
bool UdfTagIs(std::span<const std::byte> descriptor, uint16_t identifier);

// The logical volume descriptor's block size (0 when its descriptor is too short to hold it).
uint32_t UdfBlockSize(const UdfDescriptors& udf, size_t logical_volume);
// Its partition maps in table order, as far as the table was read and each map is whole.
std::vector<UdfPartitionMap> UdfPartitionMaps(const UdfDescriptors& udf, size_t logical_volume);

// Reads the sparing table of a sparable partition into map.spared: of the copies that can be read
// and are one, the one with the highest sequence number (the first of equals). Leaves map.spared
// empty, so that blocks are read where they were written, when there is none. The table is kept
// in the image's heap. Returns the bytes read, for the walk's budget.
size_t LoadUdfSparingTable(DiscImage& image, uint32_t block_size, UdfPartitionMap& map);

// Reads out.size() bytes at byte `offset` of a directly read partition (map.Direct()), following
// the packets its sparing table moved. Returns the bytes read; a read that leaves the image stops
// there. Partition bounds and the walk budget are the caller's to check.
size_t ReadUdfPartitionBytes(DiscImage& image, const UdfPartitionMap& map, uint32_t block_size,
                             uint64_t offset, std::span<std::byte> out);

// The DOS time word of a 12-byte UDF timestamp (type and zone, year, month, day, hour, minute,
// second, ...), taken as the local time it records; 0 when it is no valid date from 1980 to 2107.
uint32_t UdfTimestampDosTime(std::span<const std::byte> timestamp);

// Walks the tree of a UDF volume's first file set into image.entries: names, sizes (the 64-bit
// information length), modification times and folders. Directories reached again (hard links,
// loops) are listed but walked once; stream directories and deleted entries are not listed.
// False when the root directory cannot be read; entries found before a damaged part stay.
bool WalkUdfVolume(DiscImage& image, uint32_t volume);

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_UDF_H_
