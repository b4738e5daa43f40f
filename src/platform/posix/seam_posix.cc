// The system seam on POSIX: the environment, the command line from /proc, no registry, and message
// boxes, the list-this-archive question and the settings dialog inside the host when it lent us its
// dialog functions (host_dialogs.cc), else on the controlling terminal.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/host_dialogs.h"

namespace lumatree::platform {
namespace {

// One dialog on the terminal at a time: two operations asking at once would draw over each other
// and read each other's keys. The terminal is not the host, so waiting for it cannot hang the host.
std::mutex& TerminalDialogMutex() {
  static std::mutex mutex;
  return mutex;
}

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
  int fd() const { return fd_; }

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
  if (const std::optional<HostDialogs> host = InstalledHostDialogs()) {
    return HostMessageBox(*host, text, caption, flags);
  }
  const std::lock_guard<std::mutex> one_at_a_time(TerminalDialogMutex());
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
    const char c = answer->empty()
                       ? '\0'
                       : static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
    if (buttons == kMbOk || buttons > kMbYesNo) return kIdOk;
    if ((buttons == kMbYesNoCancel || buttons == kMbYesNo) && c == 'y') return kIdYes;
    if ((buttons == kMbYesNoCancel || buttons == kMbYesNo) && c == 'n') return kIdNo;
    if (buttons == kMbOkCancel && c == 'o') return kIdOk;
    if ((buttons == kMbYesNoCancel || buttons == kMbOkCancel) && c == 'c') return kIdCancel;
  }
}

int SystemSeam::AskListArchive(std::string_view question, std::string_view name) {
  if (const std::optional<HostDialogs> host = InstalledHostDialogs();
      host && HostShowsForms(*host)) {
    return HostAskListArchive(*host, question, name);
  }
  const std::lock_guard<std::mutex> one_at_a_time(TerminalDialogMutex());
  Terminal tty;
  if (!tty.is_open()) return -1;
  tty.Write("\n");
  tty.Write(question);
  tty.Write("\n  ");
  tty.Write(NativePath(name));
  tty.Write(
      "\n[y]es, [n]o, yes for [a]ll of this type, no for all of thi[s] type"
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

// ---------------------------------------------------------------------------------------------
// The settings dialog on the terminal.
//
// The dialog takes the controlling terminal over while it is up: raw mode (keys arrive one by one,
// unechoed, Ctrl-C as a key), the alternate screen, no cursor, no line wrap. Every way out puts all
// of that back: OK, Cancel, Escape, Ctrl-C, a hangup, an exception, and the signals that would end
// the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Those signals only end the dialog as Cancel; once
// the terminal is restored and the host's own handlers are back, they are raised again, so the
// process then does what it would have done without the dialog. Ctrl-C, which raw mode delivers as
// a key, is raised as the SIGINT the terminal would have sent.
//
// The screen is 80 columns by 24 rows, drawn with plain ANSI sequences as a grid of cells that is
// rewritten whole after every key: cheap at this size, and a message box is simply drawn over the
// grid.

namespace lumatree::platform {
namespace {

// The write end of the pipe through which the handlers below report signals to the dialog's loop.
// A handler can do nothing else safely, and the pipe also wakes the loop when the signal went to
// another thread of the host.
int g_dialog_signal_fd = -1;

void OnDialogSignal(int number) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  if (g_dialog_signal_fd >= 0) {
    const ssize_t ignored = ::write(g_dialog_signal_fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

bool EndsTheDialog(int number) {
  return number == SIGINT || number == SIGTERM || number == SIGHUP || number == SIGQUIT;
}

// Catches, while the dialog is up, the signals that end the process (to restore the terminal
// first), SIGWINCH (to redraw) and SIGCONT (to take the terminal back after a stop). A signal the
// host ignores stays ignored.
class DialogSignals {
 public:
  DialogSignals() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
      pipe_[0] = pipe_[1] = -1;
      return;
    }
    g_dialog_signal_fd = pipe_[1];
    for (size_t i = 0; i < kCount; ++i) {
      struct sigaction action = {};
      action.sa_handler = OnDialogSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      if (sigaction(kSignals[i], nullptr, &saved_[i]) != 0) continue;
      if (saved_[i].sa_handler == SIG_IGN) continue;
      installed_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
  }
  ~DialogSignals() {
    std::vector<int> ignored;
    Restore(&ignored);
  }
  DialogSignals(const DialogSignals&) = delete;
  DialogSignals& operator=(const DialogSignals&) = delete;

  // The read end, for poll; -1 when no handler could be installed.
  int fd() const { return pipe_[0]; }

  // The next signal received, or 0.
  int Take() {
    unsigned char byte;
    if (pipe_[0] >= 0 && ::read(pipe_[0], &byte, 1) == 1) return byte;
    return 0;
  }

  // Puts the host's handlers back and appends the signals that arrived meanwhile and were not
  // taken.
  void Restore(std::vector<int>* late) {
    for (size_t i = 0; i < kCount; ++i) {
      if (installed_[i]) sigaction(kSignals[i], &saved_[i], nullptr);
      installed_[i] = false;
    }
    if (pipe_[0] < 0) return;
    for (int number = Take(); number != 0; number = Take()) late->push_back(number);
    g_dialog_signal_fd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  int pipe_[2] = {-1, -1};
  struct sigaction saved_[kCount] = {};
  bool installed_[kCount] = {};
};

// Raises the signals the dialog held back, once each; those that end the process last.
void PassOn(std::vector<int> signals) {
  std::stable_partition(signals.begin(), signals.end(),
                        [](int number) { return !EndsTheDialog(number); });
  std::vector<int> raised;
  for (int number : signals) {
    if (std::find(raised.begin(), raised.end(), number) != raised.end()) continue;
    raised.push_back(number);
    ::raise(number);
  }
}

// Raw mode and the alternate screen, for as long as the object lives.
class RawScreen {
 public:
  explicit RawScreen(Terminal& tty) : tty_(tty) {}
  ~RawScreen() { Leave(); }
  RawScreen(const RawScreen&) = delete;
  RawScreen& operator=(const RawScreen&) = delete;

  // False when the terminal's modes cannot be read or set: the dialog cannot be shown then.
  bool Enter() {
    if (!active_) {
      if (tcgetattr(tty_.fd(), &saved_) != 0) return false;
      active_ = true;
    }
    struct termios raw = saved_;
    raw.c_iflag &= static_cast<tcflag_t>(~(BRKINT | ICRNL | INPCK | ISTRIP | IXON));
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | IEXTEN | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed before the dialog appeared are kept for it.
    if (tcsetattr(tty_.fd(), TCSANOW, &raw) != 0) {
      Leave();
      return false;
    }
    // Raw mode comes first, so that a reader who sees the alternate screen knows keys now arrive
    // one by one.
    tty_.Write("\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[H\x1b[2J");
    return true;
  }

  void Leave() {
    if (!active_) return;
    active_ = false;
    tty_.Write("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
    tcsetattr(tty_.fd(), TCSADRAIN, &saved_);
  }

 private:
  Terminal& tty_;
  struct termios saved_ = {};
  bool active_ = false;
};

// ---- Keys

enum class KeyCode {
  kNone,  // a key the dialog does not use
  kChar,
  kEnter,
  kEscape,
  kTab,
  kBackTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInterrupt,  // Ctrl-C
  kRedraw,     // Ctrl-L
};

struct Key {
  KeyCode code = KeyCode::kNone;
  char ch = 0;
};

// What woke the dialog: a key, a signal, or the end of the terminal (a hangup).
struct Event {
  enum Type { kKey, kSignal, kEnd } type = kEnd;
  Key key;
  int signal = 0;
};

// Reads keys from the terminal, turning escape sequences into keys. A lone Escape is told from
// the start of a sequence by a short wait for the rest.
class KeyReader {
 public:
  KeyReader(int tty_fd, int signal_fd) : tty_fd_(tty_fd), signal_fd_(signal_fd) {}

  Event Next(DialogSignals& signals) {
    while (pending_.empty()) {
      struct pollfd fds[2] = {{tty_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, signal_fd_ >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;  // the signal's byte is in the pipe
      if (ready < 0) return Event{};
      if (signal_fd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
        if (const int number = signals.Take(); number != 0) {
          Event event;
          event.type = Event::kSignal;
          event.signal = number;
          return event;
        }
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Fill()) return Event{};
    }
    Event event;
    event.type = Event::kKey;
    event.key = Parse();
    return event;
  }

 private:
  static constexpr int kSequenceWaitMs = 50;

  // Appends what the terminal has; false at its end.
  bool Fill() {
    char chunk[256];
    for (;;) {
      const ssize_t got = ::read(tty_fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      pending_.append(chunk, static_cast<size_t>(got));
      return true;
    }
  }

  // Waits a moment for more of an escape sequence; false when nothing more came.
  bool FillSoon() {
    struct pollfd fd = {tty_fd_, POLLIN, 0};
    if (::poll(&fd, 1, kSequenceWaitMs) <= 0) return false;
    return Fill();
  }

  Key Take(size_t length, KeyCode code, char ch = 0) {
    pending_.erase(0, length);
    return Key{code, ch};
  }

  Key Parse() {
    const char c = pending_[0];
    if (c != '\x1b') {
      switch (c) {
        case '\r':
        case '\n':
          return Take(1, KeyCode::kEnter);
        case '\t':
          return Take(1, KeyCode::kTab);
        case '\x03':
          return Take(1, KeyCode::kInterrupt);
        case '\x0c':
          return Take(1, KeyCode::kRedraw);
        default:
          // Other control bytes (a pseudo-terminal's end-of-input byte among them) mean nothing.
          return Take(
              1,
              static_cast<unsigned char>(c) < 0x20 || c == '\x7f' ? KeyCode::kNone : KeyCode::kChar,
              c);
      }
    }
    if (pending_.size() == 1 && !FillSoon()) return Take(1, KeyCode::kEscape);
    if (pending_[1] == 'O') {
      if (pending_.size() < 3 && !FillSoon()) return Take(1, KeyCode::kEscape);
      return Take(3, FinalKey(pending_[2], ""));
    }
    if (pending_[1] != '[') return Take(1, KeyCode::kEscape);
    // CSI: parameter and intermediate bytes, then one final byte from '@' to '~'.
    for (int waits = 0;; ++waits) {
      for (size_t i = 2; i < pending_.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(pending_[i]);
        if (b >= 0x40 && b <= 0x7e) {
          const std::string parameters = pending_.substr(2, i - 2);
          return Take(i + 1, FinalKey(static_cast<char>(b), parameters));
        }
        if (b < 0x20 || b > 0x3f) return Take(1, KeyCode::kEscape);  // not a sequence after all
      }
      if (waits == 3 || !FillSoon()) return Take(1, KeyCode::kEscape);
    }
  }

  static KeyCode FinalKey(char final, std::string_view parameters) {
    switch (final) {
      case 'A':
        return KeyCode::kUp;
      case 'B':
        return KeyCode::kDown;
      case 'C':
        return KeyCode::kRight;
      case 'D':
        return KeyCode::kLeft;
      case 'H':
        return KeyCode::kHome;
      case 'F':
        return KeyCode::kEnd;
      case 'Z':
        return KeyCode::kBackTab;
      case '~':
        if (parameters == "1" || parameters == "7") return KeyCode::kHome;
        if (parameters == "4" || parameters == "8") return KeyCode::kEnd;
        if (parameters == "5") return KeyCode::kPageUp;
        if (parameters == "6") return KeyCode::kPageDown;
        return KeyCode::kNone;
      default:
        return KeyCode::kNone;
    }
  }

  int tty_fd_;
  int signal_fd_;
  std::string pending_;
};

// ---- Drawing

constexpr int kScreenRows = 24;
constexpr int kScreenColumns = 80;

enum : uint8_t { kBold = 1, kDim = 2, kUnderline = 4, kReverse = 8 };
enum class Colour : uint8_t { kDefault, kGreen, kRed, kBlue };

struct Style {
  uint8_t flags = 0;
  Colour colour = Colour::kDefault;
  bool operator==(const Style&) const = default;
};

// What the terminal shows is what the process's character type locale says (as set by the host):
// not the ANSI code page, which takes UTF-8 for names even in an ASCII locale.
bool TerminalIsUtf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The marks and lines of the screen, in UTF-8 when the terminal has it and in ASCII otherwise.
struct Glyphs {
  const char* mode[3];  // ListAlways, ListNever, ListAsk
  const char* horizontal;
  const char* vertical;
  const char* corners[4];  // top left, top right, bottom left, bottom right
  const char* more_left;
  const char* more_right;
  const char* cut;
};
constexpr Glyphs kUtf8Glyphs = {{"\u2713", "\u2717", "?"},
                                "\u2500",
                                "\u2502",
                                {"\u250c", "\u2510", "\u2514", "\u2518"},
                                "\u25c2",
                                "\u25b8",
                                "\u2026"};
constexpr Glyphs kAsciiGlyphs = {{"+", "x", "?"}, "-", "|", {"+", "+", "+", "+"}, "<", ">", "~"};

// The screen as cells, each holding one character (one UTF-8 sequence, or one byte of another
// character set) and its style.
class Canvas {
 public:
  explicit Canvas(bool utf8) : utf8_(utf8) {}

  // Writes text from (row, col), one cell per character, cut at max_width cells and at the right
  // edge. Control characters show as '?'. Returns the cells used.
  int Put(int row, int col, std::string_view text, Style style = {},
          int max_width = kScreenColumns) {
    if (row < 0 || row >= kScreenRows) return 0;
    int used = 0;
    size_t i = 0;
    while (i < text.size() && used < max_width && col + used < kScreenColumns) {
      size_t length = 1;
      const unsigned char lead = static_cast<unsigned char>(text[i]);
      if (utf8_ && lead >= 0xC0) {
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) length = text.size() - i;
      }
      std::string glyph(text.substr(i, length));
      if (lead < 0x20 || lead == 0x7f || (utf8_ && lead >= 0x80 && lead < 0xC0)) glyph = "?";
      if (col + used >= 0) cells_[row][col + used] = Cell{std::move(glyph), style};
      ++used;
      i += length;
    }
    return used;
  }

  // Text cut to exactly width cells, padded with blanks; a cut ends in the cut mark.
  int PutFitted(int row, int col, std::string_view text, int width, Style style, const char* cut) {
    if (Width(text) <= width) {
      const int used = Put(row, col, text, style, width);
      Fill(row, col + used, width - used, style);
      return width;
    }
    Put(row, col, text, style, width - 1);
    Put(row, col + width - 1, cut, style, 1);
    return width;
  }

  void Fill(int row, int col, int count, Style style = {}, std::string_view glyph = " ") {
    for (int i = 0; i < count; ++i) Put(row, col + i, glyph, style, 1);
  }

  int Width(std::string_view text) const {
    if (!utf8_) return static_cast<int>(text.size());
    int width = 0;
    for (const char c : text) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    }
    return width;
  }

  // The whole screen, for a terminal of rows x columns (the part of the 80x24 screen that fits).
  std::string Render(int rows, int columns) const {
    std::string out;
    out.reserve(kScreenRows * kScreenColumns * 2);
    const int show_rows = std::min(rows > 0 ? rows : kScreenRows, kScreenRows);
    const int show_columns = std::min(columns > 0 ? columns : kScreenColumns, kScreenColumns);
    for (int row = 0; row < show_rows; ++row) {
      out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m";
      Style current;
      for (int col = 0; col < show_columns; ++col) {
        const Cell& cell = cells_[row][col];
        if (!(cell.style == current)) {
          out += Sgr(cell.style);
          current = cell.style;
        }
        out += cell.glyph;
      }
      out += "\x1b[0m";
    }
    return out;
  }

 private:
  struct Cell {
    std::string glyph = " ";
    Style style;
  };

  static std::string Sgr(const Style& style) {
    std::string sgr = "\x1b[0";
    if ((style.flags & kBold) != 0) sgr += ";1";
    if ((style.flags & kDim) != 0) sgr += ";2";
    if ((style.flags & kUnderline) != 0) sgr += ";4";
    if ((style.flags & kReverse) != 0) sgr += ";7";
    switch (style.colour) {
      case Colour::kGreen:
        sgr += ";32";
        break;
      case Colour::kRed:
        sgr += ";31";
        break;
      case Colour::kBlue:
        sgr += ";34";
        break;
      case Colour::kDefault:
        break;
    }
    return sgr + "m";
  }

  bool utf8_;
  Cell cells_[kScreenRows][kScreenColumns];
};

// ---- The dialog

class TerminalSettingsDialog {
 public:
  TerminalSettingsDialog(Terminal& tty, RawScreen& screen, DialogSignals& signals,
                         SettingsDialogModel& model)
      : tty_(tty),
        screen_(screen),
        signals_(signals),
        model_(model),
        keys_(tty.fd(), signals.fd()),
        glyphs_(TerminalIsUtf8() ? kUtf8Glyphs : kAsciiGlyphs),
        utf8_(TerminalIsUtf8()) {
    focus_order_.push_back(kSettingsListArchives);
    focus_order_.push_back(kSettingsExtensionList);
    for (int id = kSettingsFirstColumn; id <= kSettingsLastColumn; ++id) focus_order_.push_back(id);
    for (int id = kSettingsZerosInMonths; id <= kSettingsZerosInSeconds; ++id) {
      focus_order_.push_back(id);
    }
    focus_order_.push_back(kSettingsListOnlyDirectories);
    focus_order_.push_back(kSettingsInfo);
    focus_order_.push_back(kSettingsOk);
    focus_order_.push_back(kSettingsCancel);
  }

  // Runs until the dialog closes. Appends to *pass_on the signals to raise once the terminal is
  // restored.
  void Run(std::vector<int>* pass_on) {
    focus_ = model_.IsEnabled(kSettingsExtensionList) ? 1 : 0;
    OnFocus();
    for (;;) {
      Draw();
      const Event event = keys_.Next(signals_);
      if (event.type == Event::kEnd) return;  // the terminal went away: Cancel
      if (event.type == Event::kSignal) {
        if (!HandleSignal(event.signal, pass_on)) return;
        continue;
      }
      if (event.key.code == KeyCode::kInterrupt) {
        pass_on->push_back(SIGINT);
        return;
      }
      if (int control = CommandOf(event.key); control != 0) {
        if (!Command(control, pass_on)) return;
      }
    }
  }

 private:
  // Layout: the extension list on the left, the check box groups on the right, the buttons below
  // them, the version text below the list, a status line and the keys at the bottom.
  static constexpr int kListTop = 3;  // the list's frame, rows kListTop to kListBottom
  static constexpr int kListBottom = 14;
  static constexpr int kListLeft = 2;  // its frame, columns kListLeft to kListRight
  static constexpr int kListRight = 41;
  static constexpr int kListRows = kListBottom - kListTop - 1;
  static constexpr int kListColumns = 3;
  static constexpr int kCellWidth = 12;
  static constexpr int kColumnsLeft = 45;
  static constexpr int kZerosLeft = 62;
  static constexpr int kButtonsRow = 15;
  static constexpr int kVersionRow = 17;
  static constexpr int kStatusRow = 21;
  static constexpr int kKeysRow = 23;

  int Focused() const { return focus_order_[focus_]; }
  bool ListFocused() const { return Focused() == kSettingsExtensionList; }

  // Walks the focus order, skipping what is disabled.
  void MoveFocus(int delta) {
    const int count = static_cast<int>(focus_order_.size());
    for (int step = 0; step < count; ++step) {
      focus_ = (focus_ + delta + count) % count;
      if (model_.IsEnabled(Focused())) break;
    }
    OnFocus();
  }

  // A list that gets the focus selects its first item when none is selected, so that the
  // cursor is always on an item there.
  void OnFocus() {
    if (ListFocused() && model_.Selection() == SettingsDialogModel::kNoSelection &&
        model_.ItemCount() > 0) {
      model_.Select(0);
    }
  }

  void MoveSelection(KeyCode code) {
    const size_t count = model_.ItemCount();
    if (count == 0) return;
    size_t selected = model_.Selection();
    if (selected >= count) selected = 0;
    const size_t rows = kListRows;
    const size_t page = rows * kListColumns;
    switch (code) {
      case KeyCode::kUp:
        if (selected > 0) --selected;
        break;
      case KeyCode::kDown:
        if (selected + 1 < count) ++selected;
        break;
      case KeyCode::kLeft:
        if (selected >= rows) selected -= rows;
        break;
      case KeyCode::kRight:
        if (selected + rows < count) {
          selected += rows;
        } else if (selected / rows < (count - 1) / rows) {
          selected = count - 1;
        }
        break;
      case KeyCode::kHome:
        selected = 0;
        break;
      case KeyCode::kEnd:
        selected = count - 1;
        break;
      case KeyCode::kPageUp:
        selected = selected > page ? selected - page : 0;
        break;
      case KeyCode::kPageDown:
        selected = std::min(count - 1, selected + page);
        break;
      default:
        return;
    }
    model_.Select(selected);
  }

  // Handles a key that only moves or redraws; returns the control a key clicks, or 0.
  int CommandOf(const Key& key) {
    switch (key.code) {
      case KeyCode::kTab:
        MoveFocus(1);
        return 0;
      case KeyCode::kBackTab:
        MoveFocus(-1);
        return 0;
      case KeyCode::kUp:
      case KeyCode::kDown:
      case KeyCode::kLeft:
      case KeyCode::kRight:
      case KeyCode::kHome:
      case KeyCode::kEnd:
      case KeyCode::kPageUp:
      case KeyCode::kPageDown:
        if (ListFocused()) {
          MoveSelection(key.code);
        } else if (key.code == KeyCode::kUp || key.code == KeyCode::kLeft) {
          MoveFocus(-1);
        } else if (key.code == KeyCode::kDown || key.code == KeyCode::kRight) {
          MoveFocus(1);
        }
        return 0;
      case KeyCode::kRedraw:
        tty_.Write("\x1b[H\x1b[2J");
        return 0;
      case KeyCode::kEnter:
        // As in a dialog box: Enter presses the focused button, and OK everywhere else.
        if (Focused() == kSettingsInfo || Focused() == kSettingsCancel) return Focused();
        return kSettingsOk;
      case KeyCode::kEscape:
        return kSettingsCancel;
      case KeyCode::kChar:
        switch (key.ch) {
          case ' ':
            if (ListFocused()) {
              model_.RightClick();
              return 0;
            }
            return Focused();
          case 'm':
          case 'M':
            model_.RightClick();
            return 0;
          case 'i':
          case 'I':
            return kSettingsInfo;
          case 'o':
          case 'O':
            return kSettingsOk;
          case 'q':
          case 'Q':
            return kSettingsCancel;
          default:
            return 0;
        }
      default:
        return 0;
    }
  }

  // Clicks control. False when the dialog is to close.
  bool Command(int control, std::vector<int>* pass_on) {
    const DialogStep step = model_.Click(control);
    if (step.message && !ShowMessage(*step.message, pass_on)) return false;
    return !step.close;
  }

  // A signal while the dialog is up. False when it ends the dialog.
  bool HandleSignal(int number, std::vector<int>* pass_on) {
    pass_on->push_back(number);
    if (EndsTheDialog(number)) return false;
    if (number == SIGCONT) {
      // After a stop the shell may have put its own modes back.
      if (!screen_.Enter()) return false;
    }
    tty_.Write("\x1b[H\x1b[2J");
    return true;
  }

  // Shows a message box over the dialog until a key is pressed. False when a signal or the end of
  // the terminal ends the dialog meanwhile.
  bool ShowMessage(const DialogMessage& message, std::vector<int>* pass_on) {
    for (;;) {
      Canvas canvas(utf8_);
      DrawDialog(canvas);
      DrawMessage(canvas, message);
      Present(canvas);
      const Event event = keys_.Next(signals_);
      if (event.type == Event::kEnd) return false;
      if (event.type == Event::kSignal) {
        if (!HandleSignal(event.signal, pass_on)) return false;
        continue;
      }
      if (event.key.code == KeyCode::kInterrupt) {
        pass_on->push_back(SIGINT);
        return false;
      }
      if (event.key.code == KeyCode::kRedraw) {
        tty_.Write("\x1b[H\x1b[2J");
        continue;
      }
      if (event.key.code != KeyCode::kNone) return true;
    }
  }

  void Draw() {
    Canvas canvas(utf8_);
    DrawDialog(canvas);
    Present(canvas);
  }

  void Present(const Canvas& canvas) {
    struct winsize size = {};
    if (::ioctl(tty_.fd(), TIOCGWINSZ, &size) != 0) size = {};
    tty_.Write(canvas.Render(size.ws_row, size.ws_col));
  }

  Style FocusStyle(int control, Style style = {}) const {
    if (Focused() == control) style.flags |= kReverse;
    return style;
  }

  void DrawCheckBox(Canvas& canvas, int row, int col, int control, std::string_view text) {
    std::string label = model_.IsChecked(control) ? "[x] " : "[ ] ";
    label += text;
    canvas.Put(row, col, label, FocusStyle(control));
  }

  void DrawButton(Canvas& canvas, int row, int col, int control, int width, Style style = {}) {
    const std::string_view text = model_.ControlText(control);
    const int inner = width - 4;
    const int left = std::max(0, (inner - canvas.Width(text)) / 2);
    std::string label = "[ " + std::string(static_cast<size_t>(left), ' ') + std::string(text);
    label.append(static_cast<size_t>(std::max(0, inner - left - canvas.Width(text))), ' ');
    label += " ]";
    canvas.Put(row, col, label, FocusStyle(control, style));
  }

  void DrawFrame(Canvas& canvas, int top, int left, int bottom, int right, Style style) {
    canvas.Put(top, left, glyphs_.corners[0], style);
    canvas.Put(top, right, glyphs_.corners[1], style);
    canvas.Put(bottom, left, glyphs_.corners[2], style);
    canvas.Put(bottom, right, glyphs_.corners[3], style);
    canvas.Fill(top, left + 1, right - left - 1, style, glyphs_.horizontal);
    canvas.Fill(bottom, left + 1, right - left - 1, style, glyphs_.horizontal);
    for (int row = top + 1; row < bottom; ++row) {
      canvas.Put(row, left, glyphs_.vertical, style);
      canvas.Put(row, right, glyphs_.vertical, style);
    }
  }

  static Colour ModeColour(int mode) {
    return mode == 0 ? Colour::kGreen : mode == 1 ? Colour::kRed : Colour::kBlue;
  }

  const char* ModeMark(int mode) const { return glyphs_.mode[mode >= 0 && mode <= 2 ? mode : 0]; }

  static std::string_view ModeWords(int mode) {
    return mode == 1 ? "never listed" : mode == 2 ? "asked for each archive" : "always listed";
  }

  void DrawList(Canvas& canvas) {
    const bool enabled = model_.IsEnabled(kSettingsExtensionList);
    const Style frame{static_cast<uint8_t>(enabled ? 0 : kDim), Colour::kDefault};
    DrawFrame(canvas, kListTop, kListLeft, kListBottom, kListRight, frame);
    // The check box sits right above the frame, as the dialog's sits on its group box's edge.
    DrawCheckBox(canvas, kListTop - 1, kListLeft, kSettingsListArchives,
                 model_.ControlText(kSettingsListArchives));

    // Items flow down the columns, as a list view in list style shows them; the view scrolls by
    // whole columns to keep the selection visible.
    const size_t count = model_.ItemCount();
    const size_t selected = model_.Selection();
    const size_t rows = kListRows;
    if (selected < count) {
      const size_t column = selected / rows;
      if (column < first_column_) first_column_ = column;
      if (column >= first_column_ + kListColumns) first_column_ = column - kListColumns + 1;
    }
    const size_t columns_total = (count + rows - 1) / rows;
    if (first_column_ > 0 && first_column_ + kListColumns > columns_total) {
      first_column_ = columns_total > kListColumns ? columns_total - kListColumns : 0;
    }
    for (size_t column = 0; column < kListColumns; ++column) {
      for (size_t row = 0; row < rows; ++row) {
        const size_t index = (first_column_ + column) * rows + row;
        if (index >= count) break;
        const int y = kListTop + 1 + static_cast<int>(row);
        const int x = kListLeft + 2 + static_cast<int>(column) * kCellWidth;
        const int mode = model_.ItemMode(index);
        Style mark{static_cast<uint8_t>(enabled ? kBold : kDim),
                   enabled ? ModeColour(mode) : Colour::kDefault};
        Style name{static_cast<uint8_t>(enabled ? 0 : kDim), Colour::kDefault};
        if (index == selected) {
          const uint8_t flag = ListFocused() ? kReverse : kUnderline;
          mark.flags |= flag;
          name.flags |= flag;
        }
        canvas.Put(y, x, ModeMark(mode), mark);
        canvas.Put(y, x + 1, " ", name);
        canvas.PutFitted(y, x + 2, model_.ItemText(index), kCellWidth - 3, name, glyphs_.cut);
      }
    }
    const int middle = (kListTop + kListBottom) / 2;
    if (first_column_ > 0) canvas.Put(middle, kListLeft, glyphs_.more_left, frame);
    if (first_column_ + kListColumns < columns_total) {
      canvas.Put(middle, kListRight, glyphs_.more_right, frame);
    }

    // The legend, in the order a right click walks the marks.
    int x = kListLeft + 1;
    for (const int mode : {0, 2, 1}) {
      x += canvas.Put(kListBottom + 1, x, ModeMark(mode), Style{kBold, ModeColour(mode)});
      x += canvas.Put(kListBottom + 1, x,
                      mode == 0   ? " always  "
                      : mode == 2 ? " ask  "
                                  : " never");
    }
  }

  void DrawDialog(Canvas& canvas) {
    // Title bar.
    canvas.Fill(0, 0, kScreenColumns, Style{kReverse, Colour::kDefault});
    const std::string_view caption = model_.Caption();
    canvas.Put(0, (kScreenColumns - canvas.Width(caption)) / 2, caption,
               Style{kReverse | kBold, Colour::kDefault});

    DrawList(canvas);

    canvas.Put(kListTop - 1, kColumnsLeft, model_.LabelText(SettingsDialogLabel::kColumnsGroup),
               Style{kBold, Colour::kDefault});
    for (int id = kSettingsFirstColumn; id <= kSettingsLastColumn; ++id) {
      DrawCheckBox(canvas, kListTop + (id - kSettingsFirstColumn), kColumnsLeft, id,
                   model_.ControlText(id));
    }
    canvas.Put(kListTop - 1, kZerosLeft, model_.LabelText(SettingsDialogLabel::kZerosGroup),
               Style{kBold, Colour::kDefault});
    for (int id = kSettingsZerosInMonths; id <= kSettingsZerosInSeconds; ++id) {
      DrawCheckBox(canvas, kListTop + (id - kSettingsZerosInMonths), kZerosLeft, id,
                   model_.ControlText(id));
    }
    canvas.Put(kListTop + 6, kZerosLeft, model_.LabelText(SettingsDialogLabel::kOtherGroup),
               Style{kBold, Colour::kDefault});
    // "List only directories" wraps after its second word, as the dialog's two-line box does.
    const std::string_view only = model_.ControlText(kSettingsListOnlyDirectories);
    size_t wrap = only.find(' ');
    if (wrap != std::string_view::npos) wrap = only.find(' ', wrap + 1);
    DrawCheckBox(canvas, kListTop + 7, kZerosLeft, kSettingsListOnlyDirectories,
                 only.substr(0, wrap));
    if (wrap != std::string_view::npos)
      canvas.Put(kListTop + 8, kZerosLeft + 4, only.substr(wrap + 1));

    DrawButton(canvas, kButtonsRow - 2, kColumnsLeft, kSettingsInfo, 22);
    DrawButton(canvas, kButtonsRow, kColumnsLeft, kSettingsOk, 10, Style{kBold, Colour::kDefault});
    DrawButton(canvas, kButtonsRow, kColumnsLeft + 12, kSettingsCancel, 10);

    // The version and contact lines.
    std::string_view version = model_.LabelText(SettingsDialogLabel::kVersion);
    for (int row = kVersionRow; row < kStatusRow - 1 && !version.empty(); ++row) {
      const size_t end = version.find('\n');
      canvas.Put(row, kListLeft + 1, version.substr(0, end), Style{kDim, Colour::kDefault});
      version = end == std::string_view::npos ? std::string_view() : version.substr(end + 1);
    }

    // Status: the selected extension in full, with its mode in words.
    const size_t selected = model_.Selection();
    if (ListFocused() && selected < model_.ItemCount()) {
      std::string status(model_.ItemText(selected));
      status += ": ";
      status += ModeWords(model_.ItemMode(selected));
      canvas.Put(kStatusRow, kListLeft, status);
    }

    canvas.Fill(kKeysRow, 0, kScreenColumns, Style{kReverse, Colour::kDefault});
    canvas.Put(kKeysRow, 1,
               "Tab/arrows: move  Space: toggle  m: cycle mode  i: info  o: OK  Esc/q: cancel",
               Style{kReverse, Colour::kDefault});
  }

  // Splits text into lines of at most width cells, breaking long lines where they reach it.
  std::vector<std::string> WrapLines(std::string_view text, int width, const Canvas& canvas) const {
    std::vector<std::string> lines;
    for (;;) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      do {
        size_t cut = line.size();
        if (canvas.Width(line) > width) {
          int cells = 0;
          for (cut = 0; cut < line.size(); ++cut) {
            const bool starts_character =
                !utf8_ || (static_cast<unsigned char>(line[cut]) & 0xC0) != 0x80;
            if (starts_character && cells++ == width) break;
          }
        }
        lines.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut);
      } while (!line.empty());
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return lines;
  }

  void DrawMessage(Canvas& canvas, const DialogMessage& message) {
    constexpr int kMaxTextWidth = kScreenColumns - 6;  // a frame and a blank on either side
    constexpr std::string_view kPrompt = "Press any key";
    const std::string caption = message.caption.empty() ? "Error" : message.caption;
    std::vector<std::string> lines = WrapLines(message.text, kMaxTextWidth, canvas);
    const size_t max_lines = kScreenRows - 7;
    if (lines.size() > max_lines) lines.resize(max_lines);
    int text_width = std::max(canvas.Width(caption) + 2, canvas.Width(kPrompt));
    for (const std::string& line : lines) text_width = std::max(text_width, canvas.Width(line));
    const int width = text_width + 4;
    const int height = static_cast<int>(lines.size()) + 5;
    const int top = std::max(1, (kScreenRows - height) / 2);
    const int left = (kScreenColumns - width) / 2;
    const bool error = (message.flags & kMbIconError) == kMbIconError;
    const Style border{kBold, error ? Colour::kRed : Colour::kDefault};

    for (int row = top; row < top + height; ++row) canvas.Fill(row, left, width);
    DrawFrame(canvas, top, left, top + height - 1, left + width - 1, border);
    canvas.Put(top, left + 2, " " + caption + " ", Style{kBold, border.colour});
    for (size_t i = 0; i < lines.size(); ++i) {
      canvas.Put(top + 2 + static_cast<int>(i), left + 2, lines[i]);
    }
    canvas.Put(top + height - 2, left + (width - canvas.Width(kPrompt)) / 2, kPrompt,
               Style{kReverse, Colour::kDefault});
  }

  Terminal& tty_;
  RawScreen& screen_;
  DialogSignals& signals_;
  SettingsDialogModel& model_;
  KeyReader keys_;
  const Glyphs& glyphs_;
  bool utf8_;
  std::vector<int> focus_order_;
  int focus_ = 0;
  size_t first_column_ = 0;
};

}  // namespace

int SystemSeam::ShowSettingsDialog(SettingsDialogModel& model, void*, void*) {
  if (const std::optional<HostDialogs> host = InstalledHostDialogs();
      host && HostShowsForms(*host)) {
    return HostSettingsDialog(*host, model);
  }
  const std::lock_guard<std::mutex> one_at_a_time(TerminalDialogMutex());
  Terminal tty;
  if (!tty.is_open()) return -1;
  std::vector<int> pass_on;
  DialogSignals signals;  // before the raw mode, so that it outlives it
  {
    RawScreen screen(tty);
    if (!screen.Enter()) return -1;
    model.Initialise();
    TerminalSettingsDialog(tty, screen, signals, model).Run(&pass_on);
  }
  signals.Restore(&pass_on);
  PassOn(std::move(pass_on));
  return 0;
}

}  // namespace lumatree::platform
