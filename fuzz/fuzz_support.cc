/*
 * Carries one fuzz input through a lister from start to end. A static FuzzSeam is installed first,
 * PrepareListerState seeds a fresh ModuleState, the lister under test fills its tree, and
 * FinishLister checks the result and writes the tree out. Memory listers read the input bytes in
 * place, while file listers read a scratch file that the next input overwrites. A broken check or
 * a failed scratch write aborts the process, so the fuzzer sees it as a crash.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "listfile/list_tree.h"

namespace lumatree::fuzz {
namespace {

// Larger archives teach a fuzzer nothing the small ones do not, and cost time.
constexpr size_t kMaxArchiveInput = 1 << 20;

std::string MakeScratchDirectory() {
  std::string base = "/dev/shm";
  if (access(base.c_str(), W_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise the pattern would start at the
    // root folder.
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = base + "/lumatree-fuzz-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("lumatree fuzz: cannot make a scratch folder");
    std::abort();
  }
  return pattern;
}

void RemoveScratchDirectory() {
  // The error_code overload reports failures without throwing; an exception leaving an exit
  // handler would end the process through std::terminate.
  std::error_code ignored;
  std::filesystem::remove_all(ScratchDirectory(), ignored);
}

}  // namespace

const std::string& ScratchDirectory() {
  // Never destroyed: the exit handler that removes the folder runs after static destructors.
  static const std::string* const directory = [] {
    auto* made = new std::string(MakeScratchDirectory());
    std::atexit(RemoveScratchDirectory);
    return made;
  }();
  return *directory;
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  std::string path = ScratchDirectory() + "/" + std::string(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  // fclose is checked too, because buffered bytes may fail to reach the file only when it is
  // flushed.
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(("lumatree fuzz: cannot write " + path).c_str());
    std::abort();
  }
  return path;
}

FuzzSeam::FuzzSeam() {
  environment["windir"] = ScratchDirectory();
  environment["COMMANDER_PATH"] = ScratchDirectory();
  platform::SetSeam(this);
  SetDialogs(this);
}

FuzzSeam::~FuzzSeam() {
  SetDialogs(nullptr);
  platform::SetSeam(nullptr);
}

std::optional<std::string> FuzzSeam::GetEnv(const std::string& name) {
  const auto it = environment.find(name);
  // A name missing from the map reads as unset and never falls back to the process's real
  // environment.
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

void PrepareListerState(ModuleState& state) {
  state.ActiveTree = std::make_unique<ListTree>();
  state.PackSubPath.clear();
  state.ArchivePrefix = "input\\archive.bin\\";
  state.ArchivePrefixLength = state.ArchivePrefix.size();
  // This node alone satisfies FinishLister's size check, so an input in which the lister finds
  // nothing still passes.
  state.ActiveTree->Insert("", "input\\archive.bin\\", 1234, 0, 0, 1);
}

void FinishLister(ModuleState& state, int result) {
  LUMATREE_FUZZ_CHECK(result >= 0);
  LUMATREE_FUZZ_CHECK(state.ActiveTree->size() >= 1);
  // With LUMATREE_FUZZ_SHOW set the lines go to standard error, to see what an input lists.
  class Discard final : public LineSink {
   public:
    void Write(std::string_view text) override {
      bytes += text.size();
      if (show) std::fwrite(text.data(), 1, text.size(), stderr);
    }
    size_t bytes = 0;
    bool show = std::getenv("LUMATREE_FUZZ_SHOW") != nullptr;
  } sink;
  state.ReaderDirectory.clear();
  state.ActiveTree->Write(sink, state.Settings, state.ReaderDirectory);
  LUMATREE_FUZZ_CHECK(sink.bytes > 0);
}

int FuzzMemoryLister(const uint8_t* data, size_t size,
                     int (*list)(ModuleState&, io::RandomAccessSource&)) {
  static FuzzSeam seam;
  // Returning -1 tells libFuzzer to keep the input out of its corpus; exactly 1 MiB is still run.
  if (size > kMaxArchiveInput) return -1;
  ModuleState state;
  PrepareListerState(state);
  io::MemorySource source(io::AsBytes(AsText(data, size)));
  FinishLister(state, list(state, source));
  return 0;
}

int FuzzFileLister(const uint8_t* data, size_t size, std::string_view file_name, int32_t kind,
                   int (*list)(ModuleState&, const ArchiveToList&)) {
  static FuzzSeam seam;
  if (size > kMaxArchiveInput) return -1;
  ModuleState state;
  PrepareListerState(state);
  ArchiveToList archive;
  archive.path = WriteScratchFile(file_name, AsText(data, size));
  archive.kind = kind;
  FinishLister(state, list(state, archive));
  return 0;
}

// Only the first NUL splits: "a\0b\0c" gives "a" and "b\0c". Both parts are views into input, so
// its bytes must outlive them.
TwoParts SplitAtNul(std::string_view input) {
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, std::string_view()};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

}  // namespace lumatree::fuzz
