// Questions to the user on the controlling terminal (/dev/tty), so that they reach a person even
// when standard input and output are redirected, and fail cleanly when no terminal is there
// (a cron job, a CI run, setsid).
#ifndef LUMATREE_TOOLS_LUMATREE_TERMINAL_PROMPT_H_
#define LUMATREE_TOOLS_LUMATREE_TERMINAL_PROMPT_H_

#include <optional>
#include <string>
#include <string_view>

namespace lumatree::cli {

// Writes question and reads one line, without its line end and surrounding blanks. Nothing when
// there is no terminal, at end of input, or when Ctrl-C is pressed while waiting.
std::optional<std::string> AskOnTerminal(std::string_view question);

// Writes text to the terminal when there is one.
void TellOnTerminal(std::string_view text);

// Whether there is a terminal to ask (on Windows: a console).
bool HaveTerminal();

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_TERMINAL_PROMPT_H_
