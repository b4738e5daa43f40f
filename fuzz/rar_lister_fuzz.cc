// The RAR lister: the header records of the listing kit, from memory.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzMemoryLister(data, size, lumatree::ListRarSource);
}
