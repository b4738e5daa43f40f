// The kind codes of what the pack driver meets: the settings' kind table maps file names to them,
// and the pack driver hands each archive to the lister of its kind with its code
// (ArchiveToList::kind), so that a lister serving several kinds (TAR and its compressed forms)
// knows which one it has.
#ifndef LUMATREE_LISTFILE_ARCHIVE_KIND_H_
#define LUMATREE_LISTFILE_ARCHIVE_KIND_H_

#include <cstdint>

namespace lumatree {

// What a selected file is, and so which lister catalogues its contents.
enum ArchiveKind : int32_t {
  kKindPlainFile = 0,  // not an archive, or not to be listed
  kKindDirectory = 1,
  kKindAce = 2,
  kKindArj = 3,
  kKindCab = 4,
  kKindJar = 5,
  kKindRar = 6,
  kKindTar = 7,
  kKindTarBzip2 = 8,
  kKindTarGzip = 9,
  kKindZip = 10,
  kKindDiscImage = 11,
  kKindForeign = 12,  // an archive another packer plug-in reads (the one at CurrentPlugin)
  // The kinds added after the first table; the codes above keep their numbers.
  kKindSevenZip = 13,
  kKindTarXz = 14,
  kKindTarZstd = 15,
  kKindTarLzip = 16,
  kKindTarLzma = 17,
  kKindTarLz4 = 18,
  kKindCpio = 19,
  kKindLha = 20,
  kKindXar = 21,
  kKindDeb = 22,
  kKindRpm = 23,
  kKindCount,  // one past the last code
};

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_ARCHIVE_KIND_H_
