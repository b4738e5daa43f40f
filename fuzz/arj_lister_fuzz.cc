// The ARJ lister: the chain of local headers, from memory.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzMemoryLister(data, size, lumatree::ListArjSource);
}
