// The glyphs the screen is drawn in, picked by the character set the terminal shows.
#include <langinfo.h>

#include <cstring>

#include "terminal/terminal.h"

namespace lumatree::terminal {

bool TerminalIsUtf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

const Glyphs kUtf8Glyphs = {"\u2713", "\u2717", "?",
                            "\u2500", "\u2502", {"\u250c", "\u2510", "\u2514", "\u2518"},
                            "\u25c2", "\u25b8", "\u2026"};
const Glyphs kAsciiGlyphs = {"+", "x", "?", "-", "|", {"+", "+", "+", "+"}, "<", ">", "~"};

}  // namespace lumatree::terminal
