// Structures read (ECMA-167 / OSTA UDF), byte offsets:
//   anchor volume descriptor pointer (tag 2; sector 256, else the last sector, the last but 256,
//     or sector 512): 16 main sequence length, 20 its first sector, 24 and 28 the same for the
//     reserve sequence
//   every descriptor: 0 tag identifier (1 primary volume, 3 pointer, 5 partition, 6 logical
//     volume, 8 terminating), 4 tag checksum
//   volume descriptor pointer: 20 length and 24 first sector of where the sequence goes on
//   partition descriptor: 22 partition number, 188 starting sector, 192 length in sectors
//   logical volume descriptor: 212 block size, 248 file set location (long allocation descriptor:
//     length, logical block, partition reference), 264 map table length, 440 partition maps
//   partition map: 0 type, 1 length; type 1: 4 partition number; type 2 (64 bytes): 5 identifier
//     ("*UDF Sparable Partition", ...), 38 partition number; metadata maps: 40 metadata file's
//     block, 44 its mirror's; sparable maps: 40 packet length (blocks), 42 number of sparing
//     tables (1 to 4), 44 size of each (bytes), 48 their sectors (32 bits each)
//   sparing table: 0 tag (identifier 0), 16 identifier ("*UDF Sparing Table" at 17), 48 number of
//     entries (16 bits), 52 sequence number, 56 entries of 8 bytes: the original block of a moved
//     packet (partition-relative; 0xFFFFFFF0 and above: no packet), the sector it was moved to
//   file set descriptor: 400 root directory location, 448 next extent of file set descriptors
#include "discimage/udf.h"

#include <algorithm>
#include <string_view>

#include "io/byte_reader.h"

namespace lumatree::discimage {
namespace {

using io::ByteReader;

constexpr uint32_t kAnchorSector = 256;
// An open disc (written in packets, not yet closed) has its anchor here.
constexpr uint32_t kOpenDiscAnchorSector = 512;
constexpr size_t kAnchorSize = 512;
constexpr size_t kMainSequenceLength = 16;
constexpr size_t kMainSequenceSector = 20;
constexpr size_t kReserveSequenceLength = 24;
constexpr size_t kReserveSequenceSector = 28;
constexpr size_t kNextSequenceLength = 20;
constexpr size_t kNextSequenceSector = 24;

constexpr size_t kTagIdentifier = 0;
constexpr size_t kTagSize = 16;
constexpr size_t kTagChecksum = 4;
constexpr uint16_t kTagPrimaryVolume = 1;
constexpr uint16_t kTagAnchor = 2;
constexpr uint16_t kTagPointer = 3;
constexpr uint16_t kTagPartition = 5;
constexpr uint16_t kTagLogicalVolume = 6;
constexpr uint16_t kTagTerminating = 8;
constexpr size_t kDescriptorCopy = 512;

constexpr size_t kPartitionNumber = 22;
constexpr size_t kPartitionStart = 188;
constexpr size_t kPartitionLength = 192;
constexpr size_t kLogicalBlockSize = 212;
constexpr size_t kFileSetLocation = 248;
constexpr size_t kMapTableLength = 264;
constexpr size_t kPartitionMaps = 440;
constexpr size_t kNextFileSetExtent = 448;

// Long allocation descriptor fields.
constexpr size_t kExtentLength = 0;
constexpr size_t kExtentBlock = 4;
constexpr size_t kExtentPartition = 8;

constexpr size_t kMapType = 0;
constexpr size_t kMapLength = 1;
constexpr size_t kMapPartitionNumber = 4;
constexpr size_t kMapType2Identifier = 5;
constexpr size_t kMapType2PartitionNumber = 38;
constexpr size_t kMapType2Length = 64;
constexpr size_t kMapMetadataFile = 40;  // then the mirror file's location
constexpr size_t kMapPacketLength = 40;
constexpr size_t kMapSparingTableCount = 42;
constexpr size_t kMapSparingTableSize = 44;
constexpr size_t kMapSparingTables = 48;

constexpr uint16_t kTagSparingTable = 0;
constexpr size_t kSparingIdentifier = 17;
constexpr size_t kSparingEntryCount = 48;
constexpr size_t kSparingSequence = 52;
constexpr size_t kSparingEntries = 56;
constexpr size_t kSparingEntrySize = 8;
// Original locations from here on mark spare packets that are free or bad, not moved ones.
constexpr uint32_t kFirstUnusedSparingEntry = 0xFFFFFFF0;
// The entry count is 16 bits: a table claiming to be longer than that many entries is read only
// this far.
constexpr size_t kMaxSparingTableSize = kSparingEntries + 0xFFFF * kSparingEntrySize;

// A main volume descriptor sequence is 16 sectors or so; one claiming more than this is read only
// this far.
constexpr uint32_t kMaxSequenceSize = 1024 * 1024;
// File set descriptor chains are a descriptor or two; a longer chain (or one that loops) is cut.
constexpr int kMaxFileSets = 64;
// A sequence continues through a pointer or two; more extents than this (or a loop) are cut.
constexpr int kMaxSequenceExtents = 16;
// The bridge disc's recognition sequence follows its ISO 9660 descriptors within this many
// sectors of the primary descriptor.
constexpr uint64_t kBridgeRecognitionSpan = 64;

std::array<std::byte, kDescriptorCopy> Copy512(std::span<const std::byte> from) {
  std::array<std::byte, kDescriptorCopy> copy{};
  std::copy_n(from.begin(), std::min(from.size(), copy.size()), copy.begin());
  return copy;
}

void FollowFileSets(DiscImage& image, UdfDescriptors& udf, size_t logical_volume) {
  const uint32_t block_size = UdfBlockSize(udf, logical_volume);
  // The maps with their sparing tables, read once for the whole chain.
  std::vector<UdfPartitionMap> maps = UdfPartitionMaps(udf, logical_volume);
  for (UdfPartitionMap& map : maps) {
    if (map.Direct()) LoadUdfSparingTable(image, block_size, map);
  }
  ByteReader descriptor(udf.logical[logical_volume]);
  std::span<const std::byte> location = descriptor.BytesAt(kFileSetLocation, 16);
  std::array<std::byte, kDescriptorCopy> file_set;
  for (int n = 0; n < kMaxFileSets && !location.empty(); ++n) {
    ByteReader extent(location);
    const uint16_t reference = extent.U16LeAt(kExtentPartition);
    if (extent.U32LeAt(kExtentLength) == 0 || reference >= maps.size() ||
        !maps[reference].Direct() ||
        ReadUdfPartitionBytes(image, maps[reference], block_size,
                              uint64_t{extent.U32LeAt(kExtentBlock)} * block_size,
                              file_set) < file_set.size()) {
      break;
    }
    udf.file_sets.push_back({file_set, static_cast<uint32_t>(logical_volume)});
    location =
        std::span<const std::byte>(udf.file_sets.back().descriptor).subspan(kNextFileSetExtent, 16);
  }
}

// Reads the volume descriptor sequence of `length` bytes from sector `first` into udf, following
// volume descriptor pointers to where it goes on, until a terminating descriptor.
void ReadSequence(DiscImage& image, uint32_t first, uint32_t length, UdfDescriptors& udf) {
  const uint32_t spacing = image.sector_size;
  std::pmr::vector<uint32_t> extents_read(&image.heap);
  for (int extents = 0; extents < kMaxSequenceExtents && length != 0; ++extents) {
    if (std::find(extents_read.begin(), extents_read.end(), first) != extents_read.end()) return;
    extents_read.push_back(first);
    std::pmr::vector<std::byte> sequence(std::min(length, kMaxSequenceSize), std::byte{0},
                                         &image.heap);
    // What cannot be read stays zero.
    ReadSector(image, first, sequence);
    length = 0;
    for (size_t slot = 0; slot < sequence.size(); slot += spacing) {
      const std::span<const std::byte> rest = std::span<const std::byte>(sequence).subspan(slot);
      ByteReader descriptor(rest);
      const uint16_t tag = descriptor.U16LeAt(kTagIdentifier);
      if (tag == kTagTerminating) return;
      if (tag == kTagPointer && UdfTagIs(rest, kTagPointer)) {
        length = descriptor.U32LeAt(kNextSequenceLength);
        first = descriptor.U32LeAt(kNextSequenceSector);
        break;
      }
      switch (tag) {
        case kTagPrimaryVolume:
          udf.primary.push_back(Copy512(rest));
          break;
        case kTagPartition:
          udf.partitions.push_back(Copy512(rest));
          break;
        case kTagLogicalVolume: {
          // The descriptor with its partition maps, as far as the sequence that was read holds
          // it.
          const uint64_t wanted =
              uint64_t{kPartitionMaps} + descriptor.U32LeAt(kMapTableLength) + 2;
          const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, rest.size()));
          // The outer vector hands its heap to the copy.
          udf.logical.emplace_back(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(n));
          break;
        }
        default:
          break;
      }
    }
  }
}

// Whether a sector holds a volume structure descriptor of the recognition area (ISO 9660, UDF or
// their boot and extended area markers), by its five-letter identifier at byte 1.
bool IsVolumeStructure(std::span<const std::byte> sector) {
  ByteReader in(sector);
  for (const std::string_view identifier :
       {"CD001", "BEA01", "NSR02", "NSR03", "TEA01", "BOOT2", "CDW02"}) {
    if (in.MatchesAt(1, identifier)) return true;
  }
  return false;
}

// Where an anchor may lie: sector 256, the last sector, the last but 256, and 512.
std::vector<uint64_t> AnchorSectors(const DiscImage& image) {
  std::vector<uint64_t> sectors = {kAnchorSector};
  const uint64_t origin = SectorPosition(image, 0);
  const uint64_t data = iso9660::kDescriptorSize;
  if (image.source_size >= origin + data) {
    const uint64_t last = (image.source_size - origin - data) / image.sector_size;
    sectors.push_back(last);
    if (last > kAnchorSector) sectors.push_back(last - kAnchorSector);
  }
  sectors.push_back(kOpenDiscAnchorSector);
  return sectors;
}

// Reads the descriptors of the UDF volume that the first anchor found announces into *volume:
// its main sequence, or the reserve sequence when the main one names no partition or no logical
// volume. False when no anchor is found or neither sequence holds them.
bool ReadUdfVolume(DiscImage& image, DiscVolume* volume) {
  if (image.sector_size == 0) return false;
  std::array<std::byte, kAnchorSize> anchor;
  for (const uint64_t sector : AnchorSectors(image)) {
    if (ReadSector(image, sector, anchor) < anchor.size() || !UdfTagIs(anchor, kTagAnchor)) {
      continue;
    }
    ByteReader pointer(anchor);
    for (const auto& [length_at, sector_at] :
         {std::pair{kMainSequenceLength, kMainSequenceSector},
          std::pair{kReserveSequenceLength, kReserveSequenceSector}}) {
      UdfDescriptors udf(&image.heap);
      ReadSequence(image, pointer.U32LeAt(sector_at), pointer.U32LeAt(length_at), udf);
      if (udf.partitions.empty() || udf.logical.empty()) continue;
      for (size_t lv = 0; lv < udf.logical.size(); ++lv) FollowFileSets(image, udf, lv);
      *volume = DiscVolume(&image.heap);
      volume->udf_mark = true;
      volume->udf = std::move(udf);
      return true;
    }
  }
  return false;
}

}  // namespace

bool UdfTagIs(std::span<const std::byte> descriptor, uint16_t identifier) {
  ByteReader in(descriptor);
  if (descriptor.size() < kTagSize || in.U16LeAt(kTagIdentifier) != identifier) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i < kTagSize; ++i) {
    if (i != kTagChecksum)
      sum = static_cast<uint8_t>(sum + std::to_integer<uint8_t>(descriptor[i]));
  }
  return sum == in.U8At(kTagChecksum);
}

bool UdfRecognition::See(std::span<const std::byte> window, uint32_t offset) {
  ByteReader in(window);
  switch (state_) {
    case 0:
      if (in.MatchesAt(1, "BEA01")) {
        state_ = 1;
        last_ = offset;
      }
      return false;
    case 1:
      if (in.MatchesAt(1, "NSR02") || in.MatchesAt(1, "NSR03")) {
        spacing_ = offset - last_;
        last_ = offset;
        state_ = 2;
      }
      return false;
    default:
      return in.MatchesAt(1, "TEA01") && offset - last_ == spacing_;
  }
}

uint32_t UdfBlockSize(const UdfDescriptors& udf, size_t logical_volume) {
  ByteReader descriptor(udf.logical[logical_volume]);
  return descriptor.U32LeAt(kLogicalBlockSize);
}

std::vector<UdfPartitionMap> UdfPartitionMaps(const UdfDescriptors& udf, size_t logical_volume) {
  std::vector<UdfPartitionMap> result;
  ByteReader descriptor(udf.logical[logical_volume]);
  // The maps as far as they were read, however long the table claims to be.
  const size_t table_end =
      std::min<size_t>(descriptor.U32LeAt(kMapTableLength),
                       descriptor.size() > kPartitionMaps ? descriptor.size() - kPartitionMaps : 0);
  if (!descriptor.ok()) return result;
  ByteReader maps(descriptor.BytesAt(kPartitionMaps, table_end));
  for (size_t offset = 0; offset < table_end;) {
    const uint8_t type = maps.U8At(offset + kMapType);
    const uint8_t length = maps.U8At(offset + kMapLength);
    if (!maps.ok() || length == 0 || length > table_end - offset) break;
    UdfPartitionMap map;
    if (type == 1) {
      map.kind = UdfPartitionMap::Kind::kPhysical;
      map.number = maps.U16LeAt(offset + kMapPartitionNumber);
    } else if (type == 2 && length >= kMapType2Length) {
      const auto is = [&](std::string_view name) {
        return maps.MatchesAt(offset + kMapType2Identifier, name);
      };
      if (is("*UDF Sparable Partition")) {
        map.kind = UdfPartitionMap::Kind::kSparable;
        map.packet_length = maps.U16LeAt(offset + kMapPacketLength);
        map.sparing_table_size = maps.U32LeAt(offset + kMapSparingTableSize);
        const size_t tables = std::min<size_t>(maps.U8At(offset + kMapSparingTableCount),
                                               UdfPartitionMap::kMaxSparingTables);
        // Four tables end at byte 64, the map's length.
        for (size_t i = 0; i < tables; ++i) {
          map.sparing_tables[i] = maps.U32LeAt(offset + kMapSparingTables + 4 * i);
        }
        map.sparing_table_count = tables;
      } else if (is("*UDF Virtual Partition")) {
        map.kind = UdfPartitionMap::Kind::kVirtual;
      } else if (is("*UDF Metadata Partition")) {
        map.kind = UdfPartitionMap::Kind::kMetadata;
        map.metadata_file = maps.U32LeAt(offset + kMapMetadataFile);
        map.metadata_mirror = maps.U32LeAt(offset + kMapMetadataFile + 4);
      }
      map.number = maps.U16LeAt(offset + kMapType2PartitionNumber);
    }
    if (!maps.ok()) break;
    for (const auto& partition : udf.partitions) {
      ByteReader p(partition);
      if (p.U16LeAt(kPartitionNumber) != map.number) continue;
      map.found = true;
      map.start = p.U32LeAt(kPartitionStart);
      map.length = p.U32LeAt(kPartitionLength);
      break;
    }
    result.push_back(map);
    offset += length;
  }
  return result;
}

uint64_t UdfPartitionMap::Sector(uint64_t block) const {
  if (!Spares()) return start + block;
  const uint64_t packet = block - block % packet_length;
  const auto it =
      std::lower_bound(spared.begin(), spared.end(), packet,
                       [](const SparedPacket& s, uint64_t p) { return s.original < p; });
  if (it == spared.end() || it->original != packet) return start + block;
  return uint64_t{it->mapped} + (block - packet);
}

size_t LoadUdfSparingTable(DiscImage& image, uint32_t block_size, UdfPartitionMap& map) {
  map.spared = std::pmr::vector<UdfPartitionMap::SparedPacket>(&image.heap);
  if (map.kind != UdfPartitionMap::Kind::kSparable || map.packet_length == 0) return 0;
  const size_t size = std::min<size_t>(map.sparing_table_size, kMaxSparingTableSize);
  // A table too short for its own header holds no entries.
  if (size < kSparingEntries) return 0;
  std::pmr::vector<std::byte> table(size, std::byte{0}, &image.heap);
  std::pmr::vector<std::byte> best(&image.heap);
  uint32_t best_sequence = 0;
  size_t read = 0;
  for (const uint32_t sector : std::span(map.sparing_tables).first(map.sparing_table_count)) {
    // A copy cut short by the image's end keeps the entries that were read.
    const size_t n = ReadImageBytes(image, uint64_t{sector} * block_size, table);
    read += n;
    const std::span<const std::byte> copy = std::span<const std::byte>(table).first(n);
    ByteReader in(copy);
    if (!UdfTagIs(copy, kTagSparingTable) ||
        !in.MatchesAt(kSparingIdentifier, "*UDF Sparing Table"))
      continue;
    const uint32_t sequence = in.U32LeAt(kSparingSequence);
    if (!in.ok() || (!best.empty() && sequence <= best_sequence)) continue;
    best.assign(copy.begin(), copy.end());
    best_sequence = sequence;
  }
  ByteReader in(best);
  const size_t entries = std::min<size_t>(
      in.U16LeAt(kSparingEntryCount),
      best.size() > kSparingEntries ? (best.size() - kSparingEntries) / kSparingEntrySize : 0);
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t original = in.U32LeAt(kSparingEntries + i * kSparingEntrySize);
    const uint32_t mapped = in.U32LeAt(kSparingEntries + i * kSparingEntrySize + 4);
    if (original < kFirstUnusedSparingEntry) map.spared.push_back({original, mapped});
  }
  // Sorted for the look-up; of two entries for one packet, the first in the table wins.
  std::stable_sort(map.spared.begin(), map.spared.end());
  map.spared.erase(
      std::unique(map.spared.begin(), map.spared.end(),
                  [](const auto& a, const auto& b) { return a.original == b.original; }),
      map.spared.end());
  return read;
}

size_t ReadUdfPartitionBytes(DiscImage& image, const UdfPartitionMap& map, uint32_t block_size,
                             uint64_t offset, std::span<std::byte> out) {
  if (block_size == 0) return 0;
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    const uint64_t block = at / block_size;
    const uint64_t within = at % block_size;
    // Packets that were moved split a read at every packet boundary.
    size_t n = out.size() - done;
    if (map.Spares()) {
      const uint64_t to_packet_end =
          (map.packet_length - block % map.packet_length) * uint64_t{block_size} - within;
      n = static_cast<size_t>(std::min<uint64_t>(n, to_packet_end));
    }
    const size_t got =
        ReadImageBytes(image, map.Sector(block) * block_size + within, out.subspan(done, n));
    done += got;
    if (got < n) break;
  }
  return done;
}

bool LoadUdfVolume(DiscImage& image) {
  image.in_sector_origin = 0;
  image.scan_offset = 0;
  DiscVolume volume(&image.heap);
  if (!ReadUdfVolume(image, &volume)) return false;
  image.volumes.clear();
  image.volumes.push_back(std::move(volume));
  return true;
}

bool LoadUdfBridge(DiscImage& image) {
  if (image.volumes.empty() || image.volumes.front().xbox) return false;
  UdfRecognition recognition;
  std::array<std::byte, kDescriptorCopy> descriptor;
  const uint64_t first = image.volumes.front().sector;
  for (uint64_t n = first; n - first < kBridgeRecognitionSpan; ++n) {
    if (ReadSector(image, n, descriptor) < descriptor.size()) return false;
    // The recognition area ends at the first sector that holds no volume structure descriptor:
    // a disc without UDF is not read further than its own descriptors.
    if (!IsVolumeStructure(descriptor)) return false;
    const auto offset = static_cast<uint32_t>((n - first) * image.sector_size);
    if (!recognition.See(descriptor, offset)) continue;
    DiscVolume volume(&image.heap);
    if (!ReadUdfVolume(image, &volume)) return false;
    image.udf_bridge.push_back(std::move(volume));
    return true;
  }
  return false;
}

}  // namespace lumatree::discimage
