// The list-this-archive question on the controlling terminal: the question, the name, and one key
// for the answer.
#include <cctype>
#include <mutex>
#include <optional>

#include "platform/platform.h"
#include "settings/posix/terminal_front_ends.h"
#include "terminal/terminal.h"

namespace lumatree {

int AskListArchiveOnTerminal(std::string_view question, std::string_view name) {
  const std::lock_guard<std::mutex> one_at_a_time(terminal::DialogMutex());
  terminal::Terminal tty;
  if (!tty.is_open()) return -1;
  tty.Write("\n");
  tty.Write(question);
  tty.Write("\n  ");
  tty.Write(platform::NativePath(name));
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

}  // namespace lumatree
