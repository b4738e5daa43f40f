// TAR through xz, zstd, lzip, lzma or lz4 over memory: libarchive's filters find the compression
// from the bytes and decompress; our TAR walk reads what comes out, in the reads the filters give.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzMemoryLister(data, size, lumatree::ListCompressedTarSource);
}
