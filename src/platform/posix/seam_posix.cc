// The system seam on POSIX: the environment, the command line from /proc, no registry, and message
// boxes on the controlling terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/platform.h"

namespace lumatree::platform {
namespace {

// The controlling terminal, opened for one dialog; not open when there is none (a service, a pipe
// without a terminal, CI).
class Terminal {
 public:
  Terminal() { fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool is_open() const { return fd_ >= 0; }

  void Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t put = ::write(fd_, text.data(), text.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      text.remove_prefix(static_cast<size_t>(put));
    }
  }

  // Waits until the user types something. False when a signal arrives first: a host that
  // restarts interrupted reads (as the lumatree command does for Ctrl-C) still ends the prompt,
  // since poll is never restarted.
  bool WaitForInput() {
    struct pollfd p = {fd_, POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&p, 1, -1);
      if (ready > 0) return true;
      if (ready < 0 && errno == EINTR) return false;
      if (ready < 0) return false;
    }
  }

  // One key typed by the user, read without waiting for Enter and without echo; nothing at end of
  // input or on an interrupt. The terminal's modes are restored before it returns.
  std::optional<char> ReadKey() {
    struct termios saved;
    const bool raw = tcgetattr(fd_, &saved) == 0;
    if (raw) {
      struct termios keys = saved;
      keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      keys.c_cc[VMIN] = 1;
      keys.c_cc[VTIME] = 0;
      tcsetattr(fd_, TCSANOW, &keys);
    }
    char c;
    const bool got = WaitForInput() && ::read(fd_, &c, 1) == 1;
    if (raw) tcsetattr(fd_, TCSANOW, &saved);
    if (!got) return std::nullopt;
    return c;
  }

  // One line typed by the user, without its line break; nothing at end of input or on an
  // interrupt.
  std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
      char c;
      if (!WaitForInput()) return std::nullopt;
      const ssize_t got = ::read(fd_, &c, 1);
      if (got < 0 && errno == EINTR) return std::nullopt;
      if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
      if (c == '\n') return line;
      line += c;
    }
  }

 private:
  int fd_ = -1;
};

std::string Quote(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\r\n") == std::string::npos) return argument;
  return "\"" + argument + "\"";
}

}  // namespace

std::optional<std::string> SystemSeam::GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string SystemSeam::ExpandEnvironmentStrings(std::string_view text) {
  return ExpandPercentVariables(text, [this](const std::string& name) { return GetEnv(name); });
}

std::string SystemSeam::ProcessCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

std::optional<std::string> SystemSeam::RegistryString(RegistryRoot, std::string_view,
                                                       std::string_view) {
  return std::nullopt;  // There is no registry here.
}

int SystemSeam::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  Terminal tty;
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
    if (!answer) {
      tty.Write("\n");
      return buttons == kMbYesNo ? kIdNo : (buttons == kMbOk ? kIdOk : kIdCancel);
    }
    const char c = answer->empty() ? '\0' : static_cast<char>(std::tolower(
                                                static_cast<unsigned char>((*answer)[0])));
    if (buttons == kMbOk || buttons > kMbYesNo) return kIdOk;
    if ((buttons == kMbYesNoCancel || buttons == kMbYesNo) && c == 'y') return kIdYes;
    if ((buttons == kMbYesNoCancel || buttons == kMbYesNo) && c == 'n') return kIdNo;
    if (buttons == kMbOkCancel && c == 'o') return kIdOk;
    if ((buttons == kMbYesNoCancel || buttons == kMbOkCancel) && c == 'c') return kIdCancel;
  }
}

int SystemSeam::AskListArchive(std::string_view question, std::string_view name) {
  Terminal tty;
  if (!tty.is_open()) return -1;
  tty.Write("\n");
  tty.Write(question);
  tty.Write("\n  ");
  tty.Write(name);
  tty.Write("\n[y]es, [n]o, yes for [a]ll of this type, no for all of thi[s] type"
            " (Enter: yes, Esc: no)? ");
  for (;;) {
    const std::optional<char> key = tty.ReadKey();
    int answer = -2;
    if (!key) {
      answer = 1;  // an interrupted question is a no; the cancel follows at the next progress
    } else {
      switch (std::tolower(static_cast<unsigned char>(*key))) {
        case 'y':
        case '\n':
        case '\r':
          answer = 0;
          break;
        case 'n':
        case 27:  // Escape
          answer = 1;
          break;
        case 'a':
          answer = 2;
          break;
        case 's':
          answer = 3;
          break;
      }
    }
    if (answer >= 0) {
      static constexpr const char* kEcho[] = {"yes\n", "no\n", "yes for all of this type\n",
                                              "no for all of this type\n"};
      tty.Write(kEcho[answer]);
      return answer;
    }
  }
}

}  // namespace lumatree::platform
