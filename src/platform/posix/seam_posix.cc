// The system seam on POSIX: the environment, the command line from /proc, no registry, and message
// boxes inside the host when it lent us its dialog functions (host_dialogs.cc), else on the
// controlling terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/host_dialogs.h"
#include "terminal/terminal.h"

namespace lumatree::platform {
namespace {

using terminal::Terminal;

// Answers the core's questions about its surroundings: environment variables, the process's
// command line, registry values and message boxes. Arguments read from /proc are joined into one
// line, with quotes around those that are empty or contain whitespace. A message box goes to the
// host's dialog functions if they are installed, and otherwise becomes a prompt on the terminal
// that repeats until the reply fits the buttons.
std::string Quote(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\r\n") == std::string::npos) return argument;
  return "\"" + argument + "\"";
}

// The arguments as the kernel keeps them: each ended by a zero byte.
std::string ReadOwnArguments() {
  std::string raw;
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return raw;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    raw.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return raw;
}

std::string JoinArguments(const std::string& raw) {
  std::string line;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    if (!line.empty()) line += ' ';
    line += Quote(raw.substr(start, end - start));
    start = end + 1;
  }
  return line;
}

}  // namespace

// A variable set to nothing gives an empty string, not nullopt. ExpandPercentVariables relies on
// the difference: the first expands to nothing, the second leaves the %name% text in place.
std::optional<std::string> SystemSeam::GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string SystemSeam::ExpandEnvironmentStrings(std::string_view text) {
  return ExpandPercentVariables(text, [this](const std::string& name) { return GetEnv(name); });
}

std::string SystemSeam::ProcessCommandLine() {
  // Read once per process, as Windows keeps one command line for the process's life: every
  // settings load asks for it, twice, and each read of /proc copies it out of the process again.
  static const std::string line = JoinArguments(ReadOwnArguments());
  return line;
}

std::optional<std::string> SystemSeam::RegistryString(RegistryRoot, std::string_view,
                                                      std::string_view) {
  return std::nullopt;  // There is no registry here.
}

int SystemSeam::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  if (const std::optional<HostDialogs> host = InstalledHostDialogs()) {
    return HostMessageBox(*host, text, caption, flags);
  }
  // Held until the reply is in, so that prompts from two threads cannot mix or take each other's
  // input.
  const std::lock_guard<std::mutex> one_at_a_time(terminal::DialogMutex());
  Terminal tty;
  // With no terminal to ask on, 0 tells the caller that no button was chosen.
  if (!tty.is_open()) return 0;
  tty.Write("\n");
  tty.Write(caption);
  tty.Write("\n");
  tty.Write(text);
  tty.Write("\n");
  const unsigned buttons = flags & 0xF;
  for (;;) {
    switch (buttons) {
      case kMbYesNoCancel:
        tty.Write("[y]es, [n]o or [c]ancel? ");
        break;
      case kMbYesNo:
        tty.Write("[y]es or [n]o? ");
        break;
      case kMbOkCancel:
        tty.Write("[o]k or [c]ancel? ");
        break;
      default:
        tty.Write("Press Enter to continue. ");
        break;
    }
    const std::optional<std::string> answer = tty.ReadLine();
    // Input ended without a reply, so asking again would never finish. The way out is chosen as in
    // HostMessageBox: No for yes/no, OK for a plain box, Cancel for the rest.
    if (!answer) {
      tty.Write("\n");
      return buttons == kMbYesNo ? kIdNo : (buttons == kMbOk ? kIdOk : kIdCancel);
    }
    // Only the first letter counts, in either case. The cast matters because tolower is undefined
    // for negative char values. An empty line becomes '\0', which matches no button.
    const char c = answer->empty()
                       ? '\0'
                       : static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
    // Any line will do for a plain box, and button codes above kMbYesNo are treated the same way,
    // matching the default prompt. Elsewhere an unmatched letter falls through and the question is
    // repeated.
    if (buttons == kMbOk || buttons > kMbYesNo) return kIdOk;
    if ((buttons == kMbYesNoCancel || buttons == kMbYesNo) && c == 'y') return kIdYes;
    if ((buttons == kMbYesNoCancel || buttons == kMbYesNo) && c == 'n') return kIdNo;
    if (buttons == kMbOkCancel && c == 'o') return kIdOk;
    if ((buttons == kMbYesNoCancel || buttons == kMbOkCancel) && c == 'c') return kIdCancel;
  }
}

}  // namespace lumatree::platform
