// The ISO 9660 and Joliet directory walk: turns the volumes found when an image was opened into its
// entry list, and the rules by which a directory record becomes an entry's name, size, date and
// attributes.
//
// Each volume's tree is walked from its root, depth first in record order, a subdirectory's whole
// contents right after its own entry; then come the volume's boot images. With two or more
// volumes (the sessions of a multisession disc) each is listed under a folder of its own,
// "session1", "session2", ... (zero-padded to the width of the count); an Xbox volume stays at the
// top. Rock Ridge and other system-use data are not read.
#ifndef LUMATREE_DISCIMAGE_ISO_WALK_H_
#define LUMATREE_DISCIMAGE_ISO_WALK_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "discimage/disc_image.h"

namespace lumatree::discimage {

// Walks every volume into image.entries. True when any volume's walk succeeded; entries found by
// a walk that failed part of the way stay.
bool WalkAllVolumes(DiscImage& image);

// The name of a file identifier in the ANSI code page, without its version suffix (";1"). Primary
// and enhanced volumes store 8-bit names, read in the OEM code page; Joliet stores UCS-2
// big-endian, or, with utf8_switch on, UTF-8 when the bytes pass PassesUtf8Test.
std::string IdentifierName(std::span<const std::byte> identifier, bool joliet, bool utf8_switch);
// The same into *name, whose room is used again.
void IdentifierNameInto(std::span<const std::byte> identifier, bool joliet, bool utf8_switch,
                        std::string* name);
// Whether identifier bytes read as UTF-8: no byte below 0x20, every byte from 0x80 up a lead byte
// of a sequence of two to six bytes followed by its continuation bytes.
bool PassesUtf8Test(std::span<const std::byte> identifier);

// What a directory record reports (record: its first 34 bytes or more).
// The size: the little-endian data length, with the big-endian copy as the upper 32 bits when the
// two copies disagree (so that a record can carry a size of 4 GiB or more).
uint64_t RecordSize(std::span<const std::byte> record);
// The DOS time word of the recording date, taken as local time; 0 when the date is not a valid
// calendar date or lies outside 1980 to 2107.
uint32_t RecordDosTime(std::span<const std::byte> record);
// 20h, with 10h for a directory and 02h for a hidden file.
uint8_t RecordAttributes(std::span<const std::byte> record);

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_ISO_WALK_H_
