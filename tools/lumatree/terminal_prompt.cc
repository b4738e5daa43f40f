#include "terminal_prompt.h"

#include <errno.h>
#include <fcntl.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "interrupt.h"

namespace lumatree::cli {
namespace {

// Longer answers are no path anyone typed; the rest of such a line is read and dropped.
constexpr size_t kLongestAnswer = 1 << 16;

#if defined(_WIN32)
// The console of the process (CONIN$ and CONOUT$), whatever standard input and output are.
class Terminal {
 public:
  Terminal()
      : in_(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr)),
        out_(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Terminal() {
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE; }

  void Write(std::string_view text) {
    while (!text.empty()) {
      DWORD written = 0;
      const DWORD n = text.size() < 65536 ? static_cast<DWORD>(text.size()) : 65536;
      if (!WriteFile(out_, text.data(), n, &written, nullptr) || written == 0) return;
      text.remove_prefix(written);
    }
  }

  // One line without its line end; nothing at end of input, on an error or on Ctrl-C.
  std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
      char chunk[256];
      DWORD got = 0;
      if (!ReadFile(in_, chunk, sizeof chunk, &got, nullptr) || got == 0 || Interrupted()) {
        return std::nullopt;
      }
      for (DWORD i = 0; i < got; ++i) {
        if (chunk[i] == '\n') return line;
        if (line.size() < kLongestAnswer) line += chunk[i];
      }
    }
  }

 private:
  HANDLE in_;
  HANDLE out_;
};
#else
class Terminal {
 public:
  Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return fd_ >= 0; }

  void Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = write(fd_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text.remove_prefix(static_cast<size_t>(written));
    }
  }

  // One line without its '\n'; nothing at end of input, on an error or on Ctrl-C.
  std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
      // poll() returns EINTR on Ctrl-C even though our handler asks for restarted calls.
      struct pollfd wait = {fd_, POLLIN, 0};
      if (poll(&wait, 1, -1) < 0) {
        if (errno == EINTR && !Interrupted()) continue;
        return std::nullopt;
      }
      char chunk[256];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR && !Interrupted()) continue;
      if (got <= 0) return std::nullopt;
      for (ssize_t i = 0; i < got; ++i) {
        if (chunk[i] == '\n') return line;
        if (line.size() < kLongestAnswer) line += chunk[i];
      }
    }
  }

 private:
  int fd_;
};
#endif

std::string Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last + 1 - first));
}

}  // namespace

std::optional<std::string> AskOnTerminal(std::string_view question) {
  Terminal terminal;
  if (!terminal.ok()) return std::nullopt;
  terminal.Write(question);
  std::optional<std::string> line = terminal.ReadLine();
  if (!line) {
    terminal.Write("\n");  // leave the cursor on a fresh line for what follows
    return std::nullopt;
  }
  return Trim(*line);
}

void TellOnTerminal(std::string_view text) {
  Terminal terminal;
  if (terminal.ok()) terminal.Write(text);
}

bool HaveTerminal() {
  return Terminal().ok();
}

}  // namespace lumatree::cli
