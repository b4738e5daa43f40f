// The archive listers: one per format, each under the lister contract of listfile/lister_contract.h
// and each in a file of its own. The pack driver's kind table refers to them.
//
// Every lister also has a form that walks an already opened byte source (io/byte_source.h),
// so that tests and fuzzers run the very same walk over bytes in memory. Those forms read
// ArchivePrefix, PackSubPath and ActiveTree from state exactly as the listers do.
#ifndef LUMATREE_LISTERS_LISTERS_H_
#define LUMATREE_LISTERS_LISTERS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "io/byte_source.h"
#include "listfile/lister_contract.h"
#include "listfile/module_state.h"

namespace lumatree {

// Opens the archive's file and walks it with a lister's source form: the file form of the listers
// that read their archive in place. 0 when the file does not open.
inline int ListFileWith(ModuleState& state, const ArchiveToList& archive,
                        int (*walk)(ModuleState&, io::RandomAccessSource&)) {
  Result<std::unique_ptr<io::FileSource>> source = io::FileSource::Open(archive.path);
  return source.ok() ? walk(state, **source) : 0;
}

// The file at path as a byte source, or null when it does not open: the next part of a set, which
// may well be missing.
inline std::unique_ptr<io::RandomAccessSource> OpenPartOrNull(const std::string& path) {
  Result<std::unique_ptr<io::FileSource>> file = io::FileSource::Open(path);
  if (!file.ok()) return nullptr;
  return std::move(file).value();
}

// The folder of an archive's path, with its backslash ("" for a bare name): where the other parts
// of its set are looked for.
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ZIP and JAR (kinds 10 and 5): the central directory, through minizip. A split archive is listed
// from its last part (NAME.zip beside NAME.z01, NAME.z02, ...), which holds the end of the central
// directory; where the directory starts in an earlier part, open_part opens that part by its disk
// number (0 for NAME.z01), or returns null when it is not there. ListZip looks beside the archive.
using ZipPartOpener = std::function<std::unique_ptr<io::RandomAccessSource>(uint32_t disk)>;
int ListZip(ModuleState& state, const ArchiveToList& archive);
int ListZipSource(ModuleState& state, io::RandomAccessSource& last, const ZipPartOpener& open_part);
// The same with no other part at hand.
int ListZipSource(ModuleState& state, io::RandomAccessSource& source);

// TAR (kind 7), TAR + bzip2 (kind 8) and TAR + gzip (kind 9). Kinds 7 and 9 read a gzip stream
// when the file starts with the gzip signature and the plain file otherwise; kind 8 reads bzip2.
// Names are listed as stored (kAsStored); the packages' walks take their members as the paths they
// are installed to (kInstalledPaths: "./usr/bin/x" is "usr\bin\x", and "./" names nothing).
enum class TarNames { kAsStored, kInstalledPaths };
int ListTar(ModuleState& state, const ArchiveToList& archive);
int ListTarStream(ModuleState& state, io::ByteStream& stream, TarNames names = TarNames::kAsStored);

// TAR through xz, zstd, lzip, lzma or lz4 (kinds 14 to 18): the TAR walk over the decompressed
// stream, the compression found from the bytes (libarchive's filters), as gzip's is for kind 9.
int ListCompressedTar(ModuleState& state, const ArchiveToList& archive);
int ListCompressedTarSource(ModuleState& state, io::RandomAccessSource& source);

// 7z (kind 13): the archive's header database, read in place; no file data is decoded. An archive
// whose headers are encrypted lists nothing.
int ListSevenZip(ModuleState& state, const ArchiveToList& archive);
int ListSevenZipSource(ModuleState& state, io::RandomAccessSource& source);

// cpio (kind 19), LHA (20), XAR (21) and RPM packages (23), through libarchive's readers: the
// entries in archive order, an RPM package's files as the paths they are installed to.
int ListLibarchive(ModuleState& state, const ArchiveToList& archive);
int ListLibarchiveSource(ModuleState& state, io::RandomAccessSource& source, int32_t kind);

// Debian packages (kind 22): the files of the package's data.tar member (plain or compressed), as
// the paths they are installed to.
int ListDeb(ModuleState& state, const ArchiveToList& archive);
int ListDebSource(ModuleState& state, io::RandomAccessSource& source);

// RAR (kind 6): the records of the RAR header-listing kit (listers/rar_kit.h), and those of the
// volumes that follow the archive in its set when they lie beside it. name is the archive's file
// name (no folder), from which the kit makes the next volumes' names as RAR does; open_volume opens
// a volume of the set by such a name, or returns null when it is not there. An empty opener
// follows no volume.
using RarVolumeOpener =
    std::function<std::unique_ptr<io::RandomAccessSource>(std::string_view name)>;
int ListRar(ModuleState& state, const ArchiveToList& archive);
int ListRarSource(ModuleState& state, io::RandomAccessSource& source, std::string_view name,
                  const RarVolumeOpener& open_volume);

// ACE (kind 2): the archive's chain of headers.
int ListAce(ModuleState& state, const ArchiveToList& archive);
int ListAceSource(ModuleState& state, io::RandomAccessSource& source);

// ARJ (kind 3): the archive's chain of local headers.
int ListArj(ModuleState& state, const ArchiveToList& archive);
int ListArjSource(ModuleState& state, io::RandomAccessSource& source);

// CAB (kind 4): the cabinet's files through libmspack (Windows: the system's FDI), and those of the
// next cabinets of its set that lie beside it. open_next opens a cabinet of the set by the name the
// previous one gives for it (a plain file name), or returns null when there is none.
using CabinetOpener = std::function<std::unique_ptr<io::RandomAccessSource>(std::string_view name)>;
int ListCab(ModuleState& state, const ArchiveToList& archive);
int ListCabSource(ModuleState& state, io::RandomAccessSource& first,
                  const CabinetOpener& open_next);
// The credit line of the cabinet library behind ListCab (libmspack, or Windows' FDI).
std::string CabinetKitCredit();

}  // namespace lumatree

#endif  // LUMATREE_LISTERS_LISTERS_H_
