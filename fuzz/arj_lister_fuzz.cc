// The ARJ lister: the chain of local headers, from memory.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "listers/byte_source.h"
#include "listers/listers.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  lumatree::ModuleState state;
  lumatree::fuzz::PrepareListerState(state);
  lumatree::listers::MemorySource source(
      lumatree::listers::AsBytes(lumatree::fuzz::AsText(data, size)));
  lumatree::fuzz::FinishLister(state, lumatree::ListArjSource(state, source));
  return 0;
}
