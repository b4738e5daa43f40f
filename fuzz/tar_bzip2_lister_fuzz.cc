// The TAR lister on a .tbz2 file: libbz2's reader, several streams in a row included, over a
// file in the scratch folder.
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
  lumatree::ArchiveToList archive;
  archive.path =
      lumatree::fuzz::WriteScratchFile("archive.tbz2", lumatree::fuzz::AsText(data, size));
  archive.kind = lumatree::kKindTarBzip2;
  lumatree::fuzz::FinishLister(state, lumatree::ListTar(state, archive));
  return 0;
}
