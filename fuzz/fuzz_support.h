// What the fuzz targets share: a scratch folder for parsers that read files, seams that keep the
// host's environment and the terminal out of the inputs' way, and module state ready for a lister.
//
// Every target defines LLVMFuzzerTestOneInput only. The same sources build two ways: with
// libFuzzer in the fuzz preset, and with replay_main.cc in the ordinary presets, where they
// replay the inputs kept under fuzz/regressions.
#ifndef LUMATREE_FUZZ_FUZZ_SUPPORT_H_
#define LUMATREE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "io/byte_source.h"
#include "listfile/lister_contract.h"
#include "listfile/module_state.h"
#include "platform/platform.h"
#include "settings/dialog_seam.h"

// Stops the run with a message when a property every input must keep does not hold.
#define LUMATREE_FUZZ_CHECK(condition)                                                   \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace lumatree::fuzz {

// The input as text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The process's scratch folder (native form, no trailing slash): on tmpfs when /dev/shm is
// writable, so that a parser that reads a file costs no disk I/O. Created on first use, removed
// with what it holds when the process exits normally.
const std::string& ScratchDirectory();

// Writes bytes to the scratch folder under name, replacing what was there, and returns the path.
// The same name is reused from input to input. Aborts when the file cannot be written: a fuzz run
// over a folder that silently stopped working would find nothing.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

// A system seam and a dialog seam with no terminal, an empty registry, a fixed command line and an
// environment of their own (by default %windir% and %COMMANDER_PATH% both name the scratch folder,
// so the host's settings file is looked for there). Installed for the life of the object.
class FuzzSeam final : public platform::SystemSeam, public DialogSeam {
 public:
  FuzzSeam();
  ~FuzzSeam() override;
  FuzzSeam(const FuzzSeam&) = delete;
  FuzzSeam& operator=(const FuzzSeam&) = delete;

  std::map<std::string, std::string> environment;
  std::string command_line;

  std::optional<std::string> GetEnv(const std::string& name) override;
  std::string ProcessCommandLine() override { return command_line; }
  std::optional<std::string> RegistryString(platform::RegistryRoot, std::string_view,
                                            std::string_view) override {
    return std::nullopt;
  }
  int MessageBox(std::string_view, std::string_view, unsigned) override { return 0; }
  int AskListArchive(std::string_view, std::string_view) override { return -1; }
  int ShowSettingsDialog(SettingsDialogModel&, void*, void*) override { return -1; }
};

// Prepares state as the pack driver does before it calls a lister: an active tree holding the
// archive's own node, and the archive's prefix in the list.
void PrepareListerState(ModuleState& state);

// Checks what a lister returned (a count, never a cancel: nothing cancels here) and writes the
// tree it filled as list lines, as the pack driver would: to nowhere, or to standard error when
// the environment variable LUMATREE_FUZZ_SHOW is set.
void FinishLister(ModuleState& state, int result);

// The whole run of a lister that reads its archive from memory: the input (up to 1 MiB) as the
// archive, state prepared, the result checked and the tree written.
int FuzzMemoryLister(const uint8_t* data, size_t size,
                     int (*list)(ModuleState&, io::RandomAccessSource&));

// The whole run of a lister that reads its archive from a file: the input (up to 1 MiB) written
// to the scratch folder as file_name and listed as an archive of the given kind.
int FuzzFileLister(const uint8_t* data, size_t size, std::string_view file_name, int32_t kind,
                   int (*list)(ModuleState&, const ArchiveToList&));

// An input of two files: the part before the first NUL, and the part after it (empty when there
// is no NUL).
struct TwoParts {
  std::string_view first;
  std::string_view second;
};
TwoParts SplitAtNul(std::string_view input);

}  // namespace lumatree::fuzz

#endif  // LUMATREE_FUZZ_FUZZ_SUPPORT_H_
