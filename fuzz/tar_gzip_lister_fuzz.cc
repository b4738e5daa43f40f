// The TAR lister on a .tgz file: zlib's gzip reader (or the plain walk when the file does not
// start like gzip) over a file in the scratch folder.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzFileLister(data, size, "archive.tgz", lumatree::kKindTarGzip,
                                        lumatree::ListTar);
}
