// The CAB lister through libmspack, from memory. The next cabinet of the set, whatever name the
// cabinet gives for it, is the same bytes again: a cabinet that names itself (or a set that
// leads back to its start) must not be listed forever.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
  const lumatree::CabinetOpener open_next =
      [data, size](std::string_view) -> std::unique_ptr<lumatree::io::RandomAccessSource> {
    return std::make_unique<lumatree::io::MemorySource>(
        lumatree::io::AsBytes(lumatree::fuzz::AsText(data, size)));
  };
  lumatree::fuzz::FinishLister(state, lumatree::ListCabSource(state, source, open_next));
  return 0;
}
