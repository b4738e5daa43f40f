// The RAR header-listing kit: lists the file headers of a RAR archive into records, in archive
// order, and releases them again. The RAR lister turns each record into a list entry.
//
// Which archives it reads:
//   - RAR 1.5 to 4.x (the block format that starts "Rar!" 1A 07 00): our own header walk. It
//     ends at the first header that cannot be read in full or is inconsistent and at the
//     end-of-archive block; every block that is not a file header (old-style sub-blocks 0x77
//     among them) is passed over by its stated sizes; a file header whose checksum does not
//     match is listed all the same;
//   - RAR 5 ("Rar!" 1A 07 01 00): libarchive's reader;
//   - either one behind a self-extracting stub or other leading bytes, when the archive starts
//     within the first 4 MiB (a RAR 1.5-4 main header must then carry its CRC, a RAR 5 one too);
//   - volume sets: from the volume given on, into each next volume that lies beside it, with the
//     files whose headers start in these volumes (a file split across volumes once, with its
//     whole size).
// Other files, RAR 1.4 archives and archives whose headers are encrypted give no records.
#ifndef LUMATREE_LISTERS_RAR_KIT_H_
#define LUMATREE_LISTERS_RAR_KIT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"

namespace lumatree::listers {

// The character set of a stored name.
enum class RarNameEncoding {
  kOem,   // the OEM code page: names without a Unicode form from DOS, OS/2, Windows, Mac OS
  kUtf8,  // Unicode names (RAR 3 Unicode names, RAR 5 names)
  kUnix,  // names without a Unicode form from Unix and BeOS: the bytes of the user's locale,
          // UTF-8 when they are valid UTF-8 and 8-bit text of an older locale otherwise
};

// One file header of the archive.
struct RarEntryRecord {
  std::string name;  // as stored, in `encoding`
  RarNameEncoding encoding = RarNameEncoding::kOem;
  uint64_t packed_size = 0;
  uint64_t unpacked_size = 0;  // with the high half of RAR's large-file headers
  uint8_t host_system = 0;     // 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix, 4 Mac OS, 5 BeOS
  uint32_t file_crc = 0;
  uint32_t file_time = 0;  // DOS date and time word, as stored (RAR 5: converted, see .cc)
  uint8_t unpack_version = 0;
  uint8_t method = 0;
  uint32_t attributes = 0;  // DOS attributes or a Unix mode, by host system
  bool is_directory = false;
  // A RAR 5 hard link: the name of the file it is a link to, stored as `name` is. The header's
  // size does not reach us for a link (libarchive gives it as 0), so the lister takes the size of
  // the file it extracts to. RAR 5 file copies (redirection type 5) come without their target
  // from libarchive 3.6 and are listed with the size 0.
  std::string link_target;
};

using RarEntryList = std::vector<RarEntryRecord>;

// Opens a volume of the set by its file name (no folder); null when it is not there.
using RarVolumeOpener =
    std::function<std::unique_ptr<io::RandomAccessSource>(std::string_view name)>;

// Lists the archive in source into *list (replacing what it held) and returns the number of
// records; 0 with an empty list when nothing could be listed. When the archive is a volume of a
// set, the files of the volumes after it are listed too: their names are made from `name` (the
// archive's own file name) and each is opened through open_volume, which may be empty (then no
// volume is followed). Reads only through source and what open_volume returns.
int RarListArchive(io::RandomAccessSource& source, std::string_view name,
                   const RarVolumeOpener& open_volume, RarEntryList* list);

// The file name of the volume after the one named `name`, as RAR names volumes: with
// old_numbering, x.rar, x.r00, x.r01, ... x.r99, x.s00, ...; otherwise the last number before the
// extension counts up in its own width (x.part1.rar, x.part2.rar; x.part01.rar, x.part02.rar;
// x.part9.rar, x.part10.rar). A self-extracting first volume's .exe or .sfx becomes .rar. Empty
// when the name has no number to count (or old numbering has run out at .z99).
std::string RarNextVolumeName(std::string_view name, bool old_numbering);

// Releases every record of *list.
void RarReleaseList(RarEntryList* list);

}  // namespace lumatree::listers

#endif  // LUMATREE_LISTERS_RAR_KIT_H_
