// The 7z lister over memory: the signature header, the next header and its CRCs, an encoded
// header decoded through liblzma (copy, LZMA, LZMA2) and the database's streams and files
// sections. No file data is ever decoded, so the walk is ours alone from the signature on.
//
// The signature header's two CRCs guard everything after them, so a mutation of the database
// would almost never get past them: each input is listed as it is, and then, where its CRCs do not
// match its bytes, once more with both made right, as a writer that checksummed a damaged (or a
// hostile) database would have left them.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "listers/listers.h"

namespace {

constexpr size_t kSignatureHeaderSize = 32;

uint64_t Le64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

void PutLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// The next header's CRC, where the next header lies within the bytes, then the signature header's
// own over the fields after it. False when both were right already.
bool MakeCrcsRight(std::vector<uint8_t>& bytes) {
  if (bytes.size() < kSignatureHeaderSize) return false;
  const std::vector<uint8_t> before(bytes.begin(), bytes.begin() + kSignatureHeaderSize);
  const uint64_t room = bytes.size() - kSignatureHeaderSize;
  const uint64_t offset = Le64(&bytes[12]), size = Le64(&bytes[20]);
  if (offset <= room && size <= room - offset) {
    PutLe32(&bytes[28], Crc32(&bytes[kSignatureHeaderSize + offset], static_cast<size_t>(size)));
  }
  PutLe32(&bytes[8], Crc32(&bytes[12], kSignatureHeaderSize - 12));
  return !std::equal(before.begin(), before.end(), bytes.begin());
}

}  // namespace

// The fuzzer reports an allocation over its memory limit (2 GB) as a fault; so does a replay of the
// kept inputs in the sanitizer build, where nothing would stop one otherwise. Exported: the shared
// sanitizer runtime GCC links looks the options up by name, and the build hides symbols.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "max_allocation_size_mb=2048";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (lumatree::fuzz::FuzzMemoryLister(data, size, lumatree::ListSevenZipSource) != 0) return -1;
  std::vector<uint8_t> fixed(data, data + size);
  if (!MakeCrcsRight(fixed)) return 0;
  return lumatree::fuzz::FuzzMemoryLister(fixed.data(), fixed.size(), lumatree::ListSevenZipSource);
}
