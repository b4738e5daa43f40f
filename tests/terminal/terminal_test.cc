// The terminal toolkit on its own: keys parsed from the bytes a terminal sends (through a pipe in
// place of the terminal), the signals a dialog holds back and passes on, and the screen's cells
// as ANSI text. The front ends built on it are driven through a pseudo-terminal in their suites.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lumatree::terminal {
namespace {

// A pipe standing in for the terminal: what the test writes, the reader reads.
class FakeTty {
 public:
  FakeTty() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~FakeTty() {
    CloseWriteEnd();
    ::close(fds_[0]);
  }
  int read_fd() const { return fds_[0]; }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::string Describe(const Event& event) {
  switch (event.type) {
    case Event::kEnd:
      return "end of input";
    case Event::kSignal:
      return "signal " + std::to_string(event.signal);
    case Event::kKey:
      break;
  }
  static constexpr const char* kNames[] = {
      "none", "char",  "enter", "escape", "tab",    "backtab",  "up",        "down",
      "left", "right", "home",  "end",    "pageup", "pagedown", "interrupt", "redraw"};
  std::string name = kNames[static_cast<int>(event.key.code)];
  if (event.key.code == KeyCode::kChar) name += std::string(" ") + event.key.ch;
  return name;
}

// Every event the bytes make before the end of the input.
std::vector<std::string> Events(const std::string& bytes) {
  FakeTty tty;
  tty.Type(bytes);
  tty.CloseWriteEnd();
  DialogSignals signals;
  KeyReader keys(tty.read_fd(), -1);
  std::vector<std::string> events;
  for (;;) {
    const Event event = keys.Next(signals);
    if (event.type == Event::kEnd || events.size() == 20) return events;
    events.push_back(Describe(event));
  }
}

TEST(KeyReaderTest, BytesAndEscapeSequencesBecomeKeys) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
  } cases[] = {
      {"letters", "aZ", {"char a", "char Z"}},
      {"line ends", "\r\n", {"enter", "enter"}},
      {"control keys", "\t\x03\x0c", {"tab", "interrupt", "redraw"}},
      // Other control bytes (the end-of-input byte, DEL) are keys that do nothing.
      {"other control bytes", std::string("\x04\x7f", 2), {"none", "none"}},
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"SS3 arrows and Home/End", "\x1bOA\x1bOH\x1bOF", {"up", "home", "end"}},
      {"CSI Home/End/BackTab", "\x1b[H\x1b[F\x1b[Z", {"home", "end", "backtab"}},
      {"numbered keys",
       "\x1b[1~\x1b[7~\x1b[4~\x1b[8~\x1b[5~\x1b[6~",
       {"home", "home", "end", "end", "pageup", "pagedown"}},
      // Modifiers ride in the parameters; the final byte still names the key.
      {"modified arrow", "\x1b[1;5C", {"right"}},
      {"unknown sequences", "\x1b[99~\x1b[Qx", {"none", "none", "char x"}},
      // A lone Escape: nothing follows within the wait for a sequence.
      {"lone escape", "\x1b", {"escape"}},
      {"escape then a letter", "\x1bq", {"escape", "char q"}},
      // A byte that cannot be inside a sequence ends it: the Escape stands alone.
      {"broken sequence", "\x1b[1\x01", {"escape", "char [", "char 1", "none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Events(c.bytes), c.events);
  }
}

// The handlers in force for a signal.
void (*HandlerOf(int number))(int) {
  struct sigaction current = {};
  sigaction(number, nullptr, &current);
  return current.sa_handler;
}

std::vector<int> g_delivered;
void Record(int number) {
  g_delivered.push_back(number);
}

TEST(DialogSignalsTest, HoldsSignalsBackAndRestoresTheHostsHandlers) {
  // The host's own handlers: one recording, one ignoring.
  struct sigaction record = {};
  record.sa_handler = Record;
  sigemptyset(&record.sa_mask);
  struct sigaction saved_term = {}, saved_winch = {}, saved_hup = {};
  sigaction(SIGTERM, &record, &saved_term);
  sigaction(SIGWINCH, &record, &saved_winch);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &saved_hup);
  g_delivered.clear();

  std::vector<int> late;
  {
    DialogSignals signals;
    ASSERT_GE(signals.fd(), 0);
    EXPECT_NE(HandlerOf(SIGTERM), &Record);
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);  // what the host ignores stays ignored

    // A signal wakes the key reader, which reports it; the host's handler does not see it.
    FakeTty tty;
    KeyReader keys(tty.read_fd(), signals.fd());
    ::raise(SIGWINCH);
    EXPECT_EQ(Describe(keys.Next(signals)), "signal " + std::to_string(SIGWINCH));
    // One not taken comes back from Restore.
    ::raise(SIGTERM);
    signals.Restore(&late);
    EXPECT_EQ(HandlerOf(SIGTERM), &Record);
    EXPECT_EQ(HandlerOf(SIGWINCH), &Record);
  }
  EXPECT_EQ(late, std::vector<int>{SIGTERM});
  EXPECT_TRUE(g_delivered.empty());

  // Passed on once each, those that end the process last.
  PassOn({SIGTERM, SIGWINCH, SIGTERM, SIGWINCH});
  EXPECT_EQ(g_delivered, (std::vector<int>{SIGWINCH, SIGTERM}));
  EXPECT_TRUE(EndsTheDialog(SIGTERM));
  EXPECT_FALSE(EndsTheDialog(SIGWINCH));

  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGWINCH, &saved_winch, nullptr);
  sigaction(SIGHUP, &saved_hup, nullptr);
}

TEST(CanvasTest, CellsWidthsAndRendering) {
  const struct {
    const char* name;
    bool utf8;
    std::string text;
    int col;
    int max_width;
    int used;
    std::string row;  // the first cells of row 0 after the Put, as rendered without styles
  } cases[] = {
      {"ASCII", true, "abc", 0, kScreenColumns, 3, "abc  "},
      {"one cell per UTF-8 character", true, "\xC3\xA9t\xE2\x9C\x93", 1, kScreenColumns, 3,
       " \xC3\xA9t\xE2\x9C\x93 "},
      {"bytes of another character set", false, "\xE9t", 0, kScreenColumns, 2, "\xE9t   "},
      {"control characters and stray continuation bytes", true, "a\tb\x80", 0, kScreenColumns, 4,
       "a?b? "},
      {"cut at max_width", true, "abcdef", 0, 2, 2, "ab   "},
      {"cut at the right edge", true, "abcdef", kScreenColumns - 2, kScreenColumns, 2, "     "},
      {"left of the screen", true, "abcd", -2, kScreenColumns, 4, "cd   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(c.utf8);
    EXPECT_EQ(canvas.Put(0, c.col, c.text, {}, c.max_width), c.used);
    const std::string prefix = "\x1b[1;1H\x1b[0m";
    EXPECT_EQ(canvas.Render(1, 5), prefix + c.row + "\x1b[0m");
  }

  Canvas canvas(true);
  EXPECT_EQ(canvas.Width("\xC3\xA9t\xE2\x9C\x93"), 3);
  EXPECT_EQ(Canvas(false).Width("\xC3\xA9t"), 3);
  EXPECT_EQ(canvas.Put(kScreenRows, 0, "x"), 0);  // below the screen

  // Fitted text is padded, or cut with the cut mark, to exactly its width.
  EXPECT_EQ(canvas.PutFitted(0, 0, "ab", 4, {}, "~"), 4);
  EXPECT_EQ(canvas.Render(1, 5), "\x1b[1;1H\x1b[0mab   \x1b[0m");
  canvas.PutFitted(0, 0, "abcdef", 4, {}, "~");
  EXPECT_EQ(canvas.Render(1, 5), "\x1b[1;1H\x1b[0mabc~ \x1b[0m");

  // Styles change only where they change; every row starts and ends plain.
  canvas.Put(0, 1, "bc", Style{kBold | kReverse, Colour::kRed});
  canvas.Fill(0, 3, 1, Style{kUnderline | kDim, Colour::kBlue}, "-");
  EXPECT_EQ(canvas.Render(1, 5), "\x1b[1;1H\x1b[0ma\x1b[0;1;7;31mbc\x1b[0;2;4;34m-\x1b[0m \x1b[0m");
  // A terminal of unknown size gets the whole screen; a larger one no more than it.
  const std::string whole = canvas.Render(0, 0);
  EXPECT_EQ(canvas.Render(100, 200), whole);
  EXPECT_NE(whole.find("\x1b[24;1H"), std::string::npos);
  EXPECT_EQ(whole.find("\x1b[25;1H"), std::string::npos);
}

}  // namespace
}  // namespace lumatree::terminal
