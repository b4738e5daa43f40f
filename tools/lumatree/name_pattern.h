// What `lumatree find` matches names with: a shell pattern (glob_program.h) that the whole name
// must match, or a POSIX extended regular expression (name_regex.h) found anywhere in it. Both are
// case-insensitive unless told otherwise, by Unicode simple case folding (case_fold.h).
//
// Finds run over lists of millions of names, so the shapes people type most are matched without
// the general machinery: a literal, "*LIT", "LIT*" and "*LIT*" compare bytes, folding ASCII on
// the fly. Where the bytes compared hold one past ASCII (which may fold into ASCII: the Kelvin
// sign is a 'k') the name is read character by character instead. Under folding a literal past
// ASCII, whose folded form may differ from it in length, leaves the pattern to the general way.
//
//   std::unique_ptr<NamePattern> pattern;
//   Outcome outcome = NamePattern::Compile("*.jpg", PatternSyntax::kGlob, false, &pattern);
//   if (outcome.ok() && pattern->Matches("IMG_0001.JPG")) ...
#ifndef LUMATREE_TOOLS_LUMATREE_NAME_PATTERN_H_
#define LUMATREE_TOOLS_LUMATREE_NAME_PATTERN_H_

#include <memory>
#include <string>
#include <string_view>

#include "glob_program.h"
#include "outcome.h"

namespace lumatree::cli {

class NameRegex;

enum class PatternSyntax { kGlob, kRegex };

class NamePattern {
 public:
  // Compiles pattern into *out; on a bad pattern returns Outcome::Usage("bad pattern 'P': why")
  // and leaves *out alone.
  static Outcome Compile(std::string_view pattern, PatternSyntax syntax, bool respect_case,
                         std::unique_ptr<NamePattern>* out);

  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;
  ~NamePattern();

  // True when text (UTF-8 or any bytes) matches. Safe from many threads at once on one object.
  bool Matches(std::string_view text) const;

 private:
  enum class Shape { kEverything, kExact, kPrefix, kSuffix, kInfix, kGlob, kRegex };

  NamePattern();
  bool MatchesFolded(std::string_view text) const;

  Shape shape_ = Shape::kGlob;
  bool fold_ = false;
  // The literal of the fast shapes in UTF-8: folded and ASCII only under fold_.
  std::string literal_;
  bool literal_folds_ = false;  // under fold_ and holding a letter
  GlobProgram glob_;
  std::unique_ptr<NameRegex> regex_;
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_NAME_PATTERN_H_
