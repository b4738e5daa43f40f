// The controlling terminal: opened per dialog, written whole, read a key or a line at a time.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/terminal.h"

namespace lumatree::terminal {

std::mutex& DialogMutex() {
  // Built on the first call, even with several threads calling at once, and shared by the whole
  // process.
  static std::mutex mutex;
  return mutex;
}

Terminal::Terminal() {
  // A failed open leaves -1, which is_open reports. O_CLOEXEC keeps the descriptor out of programs
  // the host starts.
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Terminal::~Terminal() {
  if (fd_ >= 0) ::close(fd_);
}

void Terminal::Write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    // A write may accept only part of the text, so the loop goes on with the remainder; an error
    // other than EINTR drops it.
    text.remove_prefix(static_cast<size_t>(put));
  }
}

bool Terminal::WaitForInput() {
  struct pollfd p = {fd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) return false;
    if (ready < 0) return false;
  }
}

std::optional<char> Terminal::ReadKey() {
  struct termios saved;
  const bool raw = tcgetattr(fd_, &saved) == 0;
  if (raw) {
    struct termios keys = saved;
    // ISIG is left alone, unlike in RawScreen, so Ctrl-C can still arrive as a signal and end the
    // wait.
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &keys);
  }
  char c;
  const bool got = WaitForInput() && ::read(fd_, &c, 1) == 1;
  // Without a successful tcgetattr, saved holds nothing to restore.
  if (raw) tcsetattr(fd_, TCSANOW, &saved);
  if (!got) return std::nullopt;
  return c;
}

std::optional<std::string> Terminal::ReadLine() {
  std::string line;
  for (;;) {
    char c;
    if (!WaitForInput()) return std::nullopt;
    const ssize_t got = ::read(fd_, &c, 1);
    if (got < 0 && errno == EINTR) return std::nullopt;
    // Input that ends after "ab" still returns "ab". A bare Enter returns an empty string, which
    // differs from nothing.
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace lumatree::terminal
