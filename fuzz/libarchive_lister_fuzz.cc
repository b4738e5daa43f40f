// cpio, LHA, XAR and RPM packages through libarchive's readers over memory. The first byte chooses
// the kind (its low two bits: cpio, LHA, XAR, RPM), so that one corpus serves the four readers
// and an input can move from one to another; the rest is the archive. What we add to libarchive
// is the name, size and time of each entry as the list gives them, and the reads it asks of us.
#include <array>
#include <cerrno>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "io/byte_source.h"
#include "listers/listers.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr std::array<int32_t, 4> kKinds = {lumatree::kKindCpio, lumatree::kKindLha,
                                           lumatree::kKindXar, lumatree::kKindRpm};

}  // namespace

// libarchive sizes its read-ahead buffer by what a header claims, before it knows whether the bytes
// are there: a cpio name said to be 3 GB long, in an archive of 3 KB, is a malloc of 3 GB. A
// 64-bit process gets address space it never touches; a 32-bit host's allocator refuses, and
// libarchive ends the walk with an error. Under AddressSanitizer such a malloc fails here as it
// would there, so that the fuzzer goes on through libarchive's refusal instead of stopping at
// it (and at the hundreds of megabytes of shadow memory the allocation would cost). Our own
// allocations go through operator new, which still reports when it cannot allocate.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size < 1 || size > kMaxInput) return -1;
  const int32_t kind = kKinds[data[0] % kKinds.size()];
  lumatree::ModuleState state;
  lumatree::fuzz::PrepareListerState(state);
  lumatree::io::MemorySource source(
      lumatree::io::AsBytes(lumatree::fuzz::AsText(data + 1, size - 1)));
  // A host calls us with whatever errno its thread was left with, and libarchive's name accessors
  // take an ENOMEM found there after a failed conversion for their own and exit the process. The
  // worst such host is the one that failed an allocation just before.
  errno = ENOMEM;
  lumatree::fuzz::FinishLister(state, lumatree::ListLibarchiveSource(state, source, kind));
  return 0;
}
