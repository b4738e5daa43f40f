// Debian packages over memory: our walk of the ar members up to data.tar.*, that member's bytes
// decompressed by libarchive's filters, and the TAR walk over them as installed paths.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzMemoryLister(data, size, lumatree::ListDebSource);
}
