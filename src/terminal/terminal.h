// The terminal toolkit the module's front ends draw with on POSIX: the controlling terminal, the
// signals a full-screen dialog holds back, raw mode with the alternate screen, keys read from
// escape sequences, and an 80x24 screen of styled cells with the glyphs it is drawn in. It knows
// nothing of the module: what a dialog shows and what its keys do is the front end's business.
//
// A full-screen dialog takes the controlling terminal over while it is up: raw mode (keys arrive
// one by one, unechoed, Ctrl-C as a key), the alternate screen, no cursor, no line wrap. Every way
// out puts all of that back: the dialog's own, Ctrl-C, a hangup, an exception, and the signals
// that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Those signals only end the
// dialog; once the terminal is restored and the host's own handlers are back, they are raised
// again (PassOn), so the process then does what it would have done without the dialog. Ctrl-C,
// which raw mode delivers as a key, is passed on as the SIGINT the terminal would have sent.
//
// The screen is drawn with plain ANSI sequences as a grid of cells that is rewritten whole after
// every key: cheap at this size, and a message box is simply drawn over the grid.
#ifndef LUMATREE_TERMINAL_TERMINAL_H_
#define LUMATREE_TERMINAL_TERMINAL_H_

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumatree::terminal {

// ---------------------------------------------------------------------------------------------
// The controlling terminal (tty.cc)

// One dialog on the terminal at a time: two operations asking at once would draw over each other
// and read each other's keys. Every front end holds this while it uses the terminal. The terminal
// is not the host, so waiting for it cannot hang the host.
std::mutex& DialogMutex();

// The controlling terminal, opened for one dialog; not open when there is none (a service, a pipe
// without a terminal, CI).
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void Write(std::string_view text);

  // Waits until the user types something. False when a signal arrives first: a host that
  // restarts interrupted reads (as the lumatree command does for Ctrl-C) still ends the prompt,
  // since poll is never restarted.
  bool WaitForInput();

  // One key typed by the user, read without waiting for Enter and without echo; nothing at end of
  // input or on an interrupt. The terminal's modes are restored before it returns.
  std::optional<char> ReadKey();

  // One line typed by the user, without its line break; nothing at end of input or on an
  // interrupt.
  std::optional<std::string> ReadLine();

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Signals while a dialog is up (dialog_signals.cc)

// Whether the signal would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT), and so ends the
// dialog.
bool EndsTheDialog(int number);

// Catches, while the dialog is up, the signals that end the process (to restore the terminal
// first), SIGWINCH (to redraw) and SIGCONT (to take the terminal back after a stop). A signal the
// host ignores stays ignored. One at a time (DialogMutex): the handlers report through a
// process-wide pipe.
class DialogSignals {
 public:
  DialogSignals();
  ~DialogSignals();
  DialogSignals(const DialogSignals&) = delete;
  DialogSignals& operator=(const DialogSignals&) = delete;

  // The read end, for poll; -1 when no handler could be installed.
  int fd() const { return pipe_[0]; }

  // The next signal received, or 0.
  int Take();

  // Puts the host's handlers back and appends the signals that arrived meanwhile and were not
  // taken.
  void Restore(std::vector<int>* late);

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  int pipe_[2] = {-1, -1};
  struct sigaction saved_[kCount] = {};
  bool installed_[kCount] = {};
};

// Raises the signals the dialog held back, once each; those that end the process last.
void PassOn(std::vector<int> signals);

// ---------------------------------------------------------------------------------------------
// Raw mode and the alternate screen (raw_screen.cc)

// Raw mode and the alternate screen, for as long as the object lives.
class RawScreen {
 public:
  explicit RawScreen(Terminal& tty) : tty_(tty) {}
  ~RawScreen() { Leave(); }
  RawScreen(const RawScreen&) = delete;
  RawScreen& operator=(const RawScreen&) = delete;

  // False when the terminal's modes cannot be read or set: the dialog cannot be shown then. Called
  // again (after a stop, when the shell may have put its own modes back), it sets raw mode anew.
  bool Enter();
  void Leave();

 private:
  Terminal& tty_;
  struct termios saved_ = {};
  bool active_ = false;
};

// ---------------------------------------------------------------------------------------------
// Keys (key_reader.cc)

enum class KeyCode {
  kNone,  // a key the toolkit does not tell apart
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

  // Waits for the next key or signal (taken from signals, whose fd is signal_fd).
  Event Next(DialogSignals& signals);

 private:
  static constexpr int kSequenceWaitMs = 50;

  // Appends what the terminal has; false at its end.
  bool Fill();
  // Waits a moment for more of an escape sequence; false when nothing more came.
  bool FillSoon();
  Key Take(size_t length, KeyCode code, char ch = 0);
  Key Parse();
  static KeyCode FinalKey(char final, std::string_view parameters);

  int tty_fd_;
  int signal_fd_;
  std::string pending_;
};

// ---------------------------------------------------------------------------------------------
// Drawing (canvas.cc, glyphs.cc)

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
bool TerminalIsUtf8();

// The marks and lines of the screen, in UTF-8 when the terminal has it and in ASCII otherwise.
struct Glyphs {
  const char* check;
  const char* cross;
  const char* question;
  const char* horizontal;
  const char* vertical;
  const char* corners[4];  // top left, top right, bottom left, bottom right
  const char* more_left;
  const char* more_right;
  const char* cut;
};
extern const Glyphs kUtf8Glyphs;
extern const Glyphs kAsciiGlyphs;

// The screen as cells, each holding one character (one UTF-8 sequence, or one byte of another
// character set) and its style.
class Canvas {
 public:
  explicit Canvas(bool utf8) : utf8_(utf8) {}

  // Writes text from (row, col), one cell per character, cut at max_width cells and at the right
  // edge. Control characters show as '?'. Returns the cells used.
  int Put(int row, int col, std::string_view text, Style style = {},
          int max_width = kScreenColumns);

  // Text cut to exactly width cells, padded with blanks; a cut ends in the cut mark.
  int PutFitted(int row, int col, std::string_view text, int width, Style style, const char* cut);

  void Fill(int row, int col, int count, Style style = {}, std::string_view glyph = " ");

  // The cells text takes.
  int Width(std::string_view text) const;

  // The whole screen, for a terminal of rows x columns (the part of the 80x24 screen that fits).
  std::string Render(int rows, int columns) const;

 private:
  struct Cell {
    std::string glyph = " ";
    Style style;
  };

  static std::string Sgr(const Style& style);

  bool utf8_;
  Cell cells_[kScreenRows][kScreenColumns];
};

}  // namespace lumatree::terminal

#endif  // LUMATREE_TERMINAL_TERMINAL_H_
