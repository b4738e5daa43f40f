// Keys from the terminal: bytes and escape sequences (CSI and SS3) turned into keys, and signals
// reported by the dialog's handlers, whichever comes first.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/terminal.h"

namespace lumatree::terminal {

// Buffered bytes are used up before polling, so one read holding several keys yields one key per
// call, and signals are looked at only once pending_ is empty. A failed poll or the terminal's end
// returns the default Event, whose type is kEnd.
Event KeyReader::Next(DialogSignals& signals) {
  while (pending_.empty()) {
    struct pollfd fds[2] = {{tty_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, signal_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;  // the signal's byte is in the pipe
    if (ready < 0) return Event{};
    // When both are ready the signal wins; the typed bytes stay in the terminal for the next call.
    if (signal_fd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
      if (const int number = signals.Take(); number != 0) {
        Event event;
        event.type = Event::kSignal;
        event.signal = number;
        return event;
      }
    }
    // A hangup or error also goes through Fill, so the read decides whether bytes are left or the
    // end has come.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Fill()) return Event{};
  }
  Event event;
  event.type = Event::kKey;
  event.key = Parse();
  return event;
}

bool KeyReader::Fill() {
  char chunk[256];
  for (;;) {
    const ssize_t got = ::read(tty_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(got));
    return true;
  }
}

bool KeyReader::FillSoon() {
  struct pollfd fd = {tty_fd_, POLLIN, 0};
  if (::poll(&fd, 1, kSequenceWaitMs) <= 0) return false;
  return Fill();
}

// The key code is worked out as an argument, so callers can still look into pending_ before the
// erase here.
Key KeyReader::Take(size_t length, KeyCode code, char ch) {
  pending_.erase(0, length);
  return Key{code, ch};
}

// Needs a non-empty pending_, which Next ensures. Every path takes at least one byte. Where a
// sequence fails, only the Escape is taken and the rest is parsed as ordinary keys: ESC x gives
// kEscape, then the character x.
Key KeyReader::Parse() {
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
    // An SS3 key is three bytes with no parameters: ESC O A is kUp.
    return Take(3, FinalKey(pending_[2], ""));
  }
  if (pending_[1] != '[') return Take(1, KeyCode::kEscape);
  // CSI: parameter and intermediate bytes, then one final byte from '@' to '~'.
  for (int waits = 0;; ++waits) {
    for (size_t i = 2; i < pending_.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(pending_[i]);
      if (b >= 0x40 && b <= 0x7e) {
        // For ESC [ 5 ~ the final byte is at index 3, the parameters are "5", and four bytes are
        // taken as kPageUp.
        const std::string parameters = pending_.substr(2, i - 2);
        return Take(i + 1, FinalKey(static_cast<char>(b), parameters));
      }
      if (b < 0x20 || b > 0x3f) return Take(1, KeyCode::kEscape);  // not a sequence after all
    }
    // At most three more waits, so a sequence that never finishes cannot hold up the dialog.
    if (waits == 3 || !FillSoon()) return Take(1, KeyCode::kEscape);
  }
}

// Letters ignore their parameters, so ESC [ 1 ; 5 A is still kUp. An unknown sequence gives kNone,
// yet Parse removes it whole, so its bytes do not show up as typed characters.
KeyCode KeyReader::FinalKey(char final, std::string_view parameters) {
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

}  // namespace lumatree::terminal
