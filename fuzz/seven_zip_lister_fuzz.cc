// The 7z lister over memory: the signature header, the next header and its CRCs, an encoded
// header decoded through liblzma (copy, LZMA, LZMA2) and the database's streams and files
// sections. No file data is ever decoded, so the walk is ours alone from the signature on.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumatree::fuzz::FuzzMemoryLister(data, size, lumatree::ListSevenZipSource);
}
