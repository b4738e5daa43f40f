// The TAR lister over a plain stream from memory, handed out in short reads whose length the
// first byte chooses, since a stream may return less than was asked at any time.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "io/byte_source.h"
#include "listers/listers.h"

namespace {

constexpr size_t kMaxInput = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  lumatree::ModuleState state;
  lumatree::fuzz::PrepareListerState(state);
  const size_t chunk = size == 0 ? 1 : 1 + data[0] % 64 * 97;
  lumatree::io::MemoryStream stream(lumatree::io::AsBytes(lumatree::fuzz::AsText(data, size)),
                                    chunk);
  lumatree::fuzz::FinishLister(state, lumatree::ListTarStream(state, stream));
  return 0;
}
