// The ACE lister: the chain of headers, from memory.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzMemoryLister(data, size, lumatree::ListAceSource);
}
