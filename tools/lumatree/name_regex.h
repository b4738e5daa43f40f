// Names searched with a POSIX extended regular expression, as `grep -E` searches lines: a match
// anywhere counts, and the pattern anchors itself with '^' and '$'. std::wregex runs it, as there
// is no <regex.h> on Windows; the text is turned into code points first (UTF-32 where wchar_t has
// 32 bits, UTF-16 on Windows, where a character past U+FFFF is two units), so '.' takes a whole
// character of a UTF-8 name. A byte that is not valid UTF-8 becomes one lone surrogate (utf8.h),
// which only '.', a negated bracket or that same byte in the pattern matches.
//
// Case-insensitive matching does not use std::regex::icase, which knows only the C locale's
// ASCII: the text is folded (case_fold.h) and so is every character of the pattern outside an
// escape and outside a class name; a bracket expression is written again holding, beside its own
// characters, what they fold to (char_set.h), so "[A-Z]" matches 'q'. "[:upper:]" and "[:lower:]"
// both take either case. Classes mean what the library gives them in the C locale.
#ifndef LUMATREE_TOOLS_LUMATREE_NAME_REGEX_H_
#define LUMATREE_TOOLS_LUMATREE_NAME_REGEX_H_

#include <memory>
#include <regex>
#include <string>
#include <string_view>

namespace lumatree::cli {

class NameRegex {
 public:
  // Null, and why in *error (the library's message), when pattern is no valid expression.
  static std::unique_ptr<NameRegex> Compile(std::string_view pattern, bool fold,
                                            std::string* error);

  // True when the expression matches somewhere in text. Safe from many threads at once.
  bool Matches(std::string_view text) const;

 private:
  NameRegex(std::wregex regex, bool fold) : regex_(std::move(regex)), fold_(fold) {}

  std::wregex regex_;
  bool fold_;
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_NAME_REGEX_H_
