// TAR through xz, zstd, lzip, lzma and lz4: the TAR walk of the TAR lister over the decompressed
// bytes, so that names, sizes, times and the pax and GNU rules are exactly those of a plain TAR.
// Which compression it is comes from the bytes (libarchive's filters bid on them), not from the
// extension; a TAR that is not compressed at all is read as it is.
#include <memory>

#include "listers/libarchive_reader.h"
#include "listers/listers.h"

namespace lumatree {

int ListCompressedTarSource(ModuleState& state, io::RandomAccessSource& source) {
  const std::unique_ptr<listers::DecompressedStream> stream =
      listers::DecompressedStream::Open(source);
  return stream ? ListTarStream(state, *stream) : 0;
}

int ListCompressedTar(ModuleState& state, const ArchiveToList& archive) {
  return ListFileWith(state, archive, ListCompressedTarSource);
}

}  // namespace lumatree
