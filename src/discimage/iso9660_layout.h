// The ISO 9660 structures the disc image reader reads, by byte offset, as ECMA-119 names them. Of
// each both-endian field only the little-endian half is read, unless a name says otherwise.
#ifndef LUMATREE_DISCIMAGE_ISO9660_LAYOUT_H_
#define LUMATREE_DISCIMAGE_ISO9660_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumatree::iso9660 {

// Volume descriptors fill a 2048-byte logical sector each; the set starts at logical sector 16,
// behind the system area.
inline constexpr size_t kDescriptorSize = 2048;
inline constexpr uint32_t kFirstDescriptorSector = 16;
inline constexpr uint64_t kSystemAreaSize = kFirstDescriptorSector * kDescriptorSize;  // 32,768
inline constexpr std::string_view kStandardIdentifier = "CD001";

inline constexpr size_t kVdType = 0;
inline constexpr size_t kVdStandardIdentifier = 1;
inline constexpr size_t kVdVersion = 6;
inline constexpr size_t kPvdVolumeSpaceSize = 80;
inline constexpr size_t kPvdLogicalBlockSize = 128;
inline constexpr size_t kPvdRootDirectoryRecord = 156;

inline constexpr uint8_t kVdTypeBootRecord = 0;
inline constexpr uint8_t kVdTypePrimary = 1;
inline constexpr uint8_t kVdTypeSupplementary = 2;
// A supplementary descriptor of version 2 is the enhanced descriptor of ISO 9660:1999, whose names
// are 8-bit like the primary descriptor's; Joliet's is version 1.
inline constexpr uint8_t kVdVersionEnhanced = 2;

// Directory records.
inline constexpr size_t kDrLength = 0;
inline constexpr size_t kDrExtent = 2;
inline constexpr size_t kDrDataLengthLe = 10;
inline constexpr size_t kDrDataLengthBe = 14;
inline constexpr size_t kDrRecordingTime =
    18;  // 7 bytes: years since 1900, month, day, h, m, s, zone
inline constexpr size_t kDrFileFlags = 25;
inline constexpr size_t kDrIdentifierLength = 32;
inline constexpr size_t kDrIdentifier = 33;
// The fixed part with a one-byte identifier: the smallest record, and what a record copy keeps.
inline constexpr size_t kDrMinimumSize = 34;

inline constexpr uint8_t kFlagHidden = 0x01;
inline constexpr uint8_t kFlagDirectory = 0x02;
inline constexpr uint8_t kFlagMultiExtent = 0x80;  // more extents of this file follow

// The boot record's system identifier that marks an El Torito boot record, with its terminating
// zero, as the boot record stores it.
inline constexpr std::string_view kElToritoIdentifier{"EL TORITO SPECIFICATION\0", 24};

}  // namespace lumatree::iso9660

#endif  // LUMATREE_DISCIMAGE_ISO9660_LAYOUT_H_
