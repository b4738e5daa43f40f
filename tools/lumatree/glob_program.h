// A shell pattern compiled for matching whole names, as fnmatch() does without FNM_PATHNAME or
// FNM_PERIOD: '*' any run of characters ('/' too), '?' one character, "[...]" a bracket
// expression (char_set.h: ranges, '!' or '^' to negate, ']' first taken as itself, the POSIX
// classes with their ASCII meaning), '\' takes the next character as it is, inside brackets too.
// As in the shell, a '[' that no ']' closes is an ordinary character, and so is a '\' at the very
// end. "[.x.]" and "[=x=]" mean nothing special: in the C locale they would be 'x' itself.
// Characters are code points (utf8.h: a byte that is not valid UTF-8 is one character). Under
// case-insensitive matching both the pattern and the text are folded (case_fold.h).
//
// Matching is the two-pointer walk that, on a mismatch, goes back only to the last '*' seen: a
// star can only ever take one more character, so the work is bounded by text length times pattern
// length, never exponential ("*a*a*a*b" against a long run of 'a' stays quick).
#ifndef LUMATREE_TOOLS_LUMATREE_GLOB_PROGRAM_H_
#define LUMATREE_TOOLS_LUMATREE_GLOB_PROGRAM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "char_set.h"

namespace lumatree::cli {

struct GlobToken {
  enum Kind : uint8_t { kChar, kAnyChar, kStar, kSet };
  Kind kind;
  char32_t c;    // kChar: the character, folded under case-insensitive matching
  uint32_t set;  // kSet: index into the program's sets
};

class GlobProgram {
 public:
  // Compiles pattern into *out. Returns an empty string, or why the pattern is bad
  // ("range z-a is reversed", "unknown character class [:foo:]").
  static std::string Compile(std::string_view pattern, bool fold, GlobProgram* out);

  // True when all of text matches. Safe from many threads at once.
  bool Matches(std::string_view text) const;

  // Consecutive stars are one token.
  const std::vector<GlobToken>& tokens() const { return tokens_; }

 private:
  template <typename Text>
  bool Run(Text& text) const;
  bool MatchesOne(const GlobToken& token, char32_t c) const;

  std::vector<GlobToken> tokens_;
  std::vector<CharSet> sets_;
  bool fold_ = false;
};

// True when text has no byte past 0x7F.
bool IsAscii(std::string_view text);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_GLOB_PROGRAM_H_
