// The TAR lister on a .tbz2 file: libbz2's reader, several streams in a row included, over a
// file in the scratch folder.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzFileLister(data, size, "archive.tbz2", lumatree::kKindTarBzip2,
                                        lumatree::ListTar);
}
