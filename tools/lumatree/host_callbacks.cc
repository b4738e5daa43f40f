#include "host_callbacks.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "file_system.h"
#include "interrupt.h"
#include "terminal_prompt.h"

namespace lumatree::cli {
namespace {

// The module's path buffer, NUL included.
constexpr size_t kPathBufferSize = 8192;
// ChangeVolProc modes: 0 asks for the file, 1 only tells that the next one is in use.
constexpr int kAskForFile = 0;

struct CallbackState {
  ProgressBar* bar = nullptr;
  ProgressObserver* observer = nullptr;
  // The first path asked about in this transfer: what we name if the user gives up.
  std::optional<std::string> asked;
  std::optional<std::string> abandoned;
};

CallbackState& State() {
  static CallbackState state;
  return state;
}

int LUMATREE_CALL OnProcessData(char* file_name, int size) {
  if (Interrupted()) return 0;
  CallbackState& state = State();
  if (state.observer != nullptr) {
    if (file_name != nullptr && kModuleNamesUseBackslashes) {
      state.observer->OnProgress(WithSlashes(file_name).c_str(), size);
    } else {
      state.observer->OnProgress(file_name, size);
    }
  }
  if (state.bar != nullptr && size > 0) state.bar->Advance(static_cast<uint64_t>(size));
  return 1;
}

// "~/x" is what people type for a file in their home.
std::string ExpandHome(const std::string& answer) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || answer.empty() || answer[0] != '~') return answer;
  if (answer.size() == 1 || answer[1] == '/') return home + answer.substr(1);
  return answer;
}

// The file is named in full by the module's question; an answer naming a directory means the file
// of the same name in it.
std::string CompleteAnswer(const std::string& answer, const std::string& asked_path) {
  struct stat info;
  if (stat(answer.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return answer;
  const size_t slash = asked_path.rfind('/');
  return JoinPath(answer, slash == std::string::npos ? asked_path : asked_path.substr(slash + 1));
}

int LUMATREE_CALL OnChangeVolume(char* path, int mode) {
  if (mode != kAskForFile) return 1;
  CallbackState& state = State();
  const std::string missing(path, strnlen(path, kPathBufferSize - 1));
  if (!state.asked) state.asked = missing;
  if (state.bar != nullptr) state.bar->Clear();

  for (;;) {
    if (Interrupted()) return 0;
    const std::optional<std::string> answer =
        AskOnTerminal(missing + " is missing. Enter its location, or press Enter to give up: ");
    if (!answer || answer->empty()) {
      if (!Interrupted()) state.abandoned = state.asked;
      return 0;
    }
    const std::string location = CompleteAnswer(ExpandHome(*answer), missing);
    if (location.size() < kPathBufferSize) {
      std::memcpy(path, location.c_str(), location.size() + 1);
      return 1;
    }
    TellOnTerminal("That path is too long.\n");
  }
}

}  // namespace

void InstallHostCallbacks(const PackerModule& module, ArchiveHandle handle) {
  if (module.SetChangeVolProc != nullptr) module.SetChangeVolProc(handle, OnChangeVolume);
  if (module.SetProcessDataProc != nullptr) module.SetProcessDataProc(handle, OnProcessData);
}

void AttachProgressBar(ProgressBar* bar) {
  State().bar = bar;
}

void AttachProgressObserver(ProgressObserver* observer) {
  State().observer = observer;
}

void BeginFileTransfer() {
  State().asked.reset();
  State().abandoned.reset();
}

const std::optional<std::string>& AbandonedSource() {
  return State().abandoned;
}

}  // namespace lumatree::cli
