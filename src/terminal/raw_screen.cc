// Raw mode and the alternate screen, and putting the terminal back as it was.
#include <termios.h>

#include "terminal/terminal.h"

namespace lumatree::terminal {

bool RawScreen::Enter() {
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

void RawScreen::Leave() {
  if (!active_) return;
  active_ = false;
  tty_.Write("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
  tcsetattr(tty_.fd(), TCSADRAIN, &saved_);
}

}  // namespace lumatree::terminal
