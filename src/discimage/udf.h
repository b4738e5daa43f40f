// UDF volumes. With the UDF switch on, the descriptor scan also watches for the UDF volume
// recognition sequence ("BEA01", "NSR02" or "NSR03", "TEA01" at a fixed spacing). An image whose
// sequence comes before any ISO 9660 primary descriptor is opened as a UDF image: its volume,
// partition, logical volume and file set descriptors are loaded into a single UDF volume. Listing
// what the file sets hold is not done: such a volume yields no entries. An image that carries
// ISO 9660 descriptors in front of its UDF sequence (the bridge layout) is read through them.
#ifndef LUMATREE_DISCIMAGE_UDF_H_
#define LUMATREE_DISCIMAGE_UDF_H_

#include <cstdint>
#include <span>

#include "discimage/disc_image.h"

namespace lumatree::discimage {

// The environment variable that turns UDF recognition on when set to any non-empty value.
inline constexpr char kUdfSwitch[] = "ZEZ_EVA_ENABLE_UDF";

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

// Reads `out.size()` bytes of logical block `block` of the partition that the logical volume
// descriptor's partition map `partition_reference` names. Returns the bytes read, 0 when the map or
// the partition is missing.
size_t ReadUdfLogicalBlock(DiscImage& image, const UdfDescriptors& udf, size_t logical_volume,
                           uint16_t partition_reference, uint32_t block, std::span<std::byte> out);

// A UDF volume's walk: no entries, and failure, so that an image holding nothing else reads as
// unreadable.
bool WalkUdfVolume(DiscImage& image, uint32_t volume);

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_UDF_H_
