// cpio, LHA, XAR and RPM packages through libarchive's readers over memory. The first byte chooses
// the kind (its low two bits: cpio, LHA, XAR, RPM), so that one corpus serves the four readers
// and an input can move from one to another; the rest is the archive. What we add to libarchive
// is the name, size and time of each entry as the list gives them, and the reads it asks of us.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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
// allocations go through operator new, which still reports when it cannot allocate. Exported:
// the shared sanitizer runtime GCC links looks the options up by name, and the build hides symbols.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

namespace {

// libarchive is loaded, the lister's UTF-8 locale made and the C library's converters set up at
// the first listing that meets a name it cannot convert, and any of them may change errno on the
// way: one such listing is made before the first input, so that every input meets the errno it
// starts with.
void WarmUp() {
  static const bool done = [] {
    // newc, one file whose name (0xFF) is not UTF-8, then the trailer: the fields in hex, eleven
    // before the name's size (its NUL counted), one after it; name and header padded to 4 bytes.
    const auto header = [](std::string_view name) {
      char size[9];
      std::snprintf(size, sizeof(size), "%08zX", name.size() + 1);
      std::string out = "070701" + std::string(11 * 8, '0') + size + std::string(8, '0');
      out.append(name).push_back('\0');
      out.resize((out.size() + 3) / 4 * 4, '\0');
      return out;
    };
    const std::string cpio = header("\xff") + header("TRAILER!!!");
    lumatree::ModuleState state;
    lumatree::fuzz::PrepareListerState(state);
    lumatree::io::MemorySource source(lumatree::io::AsBytes(cpio));
    return lumatree::ListLibarchiveSource(state, source, lumatree::kKindCpio) >= 0;
  }();
  LUMATREE_FUZZ_CHECK(done);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size < 1 || size > kMaxInput) return -1;
  WarmUp();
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
