// The ZIP lister: the central directory read through minizip from memory, or the local headers
// when it finds none. Every other part of a split set, whatever disk the end records name, is the
// same bytes again, so that a directory gathered over several parts is read too.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "io/byte_source.h"
#include "listers/listers.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  lumatree::ModuleState state;
  lumatree::fuzz::PrepareListerState(state);
  lumatree::io::MemorySource source(lumatree::io::AsBytes(lumatree::fuzz::AsText(data, size)));
  const lumatree::ZipPartOpener open_part =
      [data, size](uint32_t) -> std::unique_ptr<lumatree::io::RandomAccessSource> {
    return std::make_unique<lumatree::io::MemorySource>(
        lumatree::io::AsBytes(lumatree::fuzz::AsText(data, size)));
  };
  lumatree::fuzz::FinishLister(state, lumatree::ListZipSource(state, source, open_part));
  return 0;
}
