// The set of characters that a bracket expression ("[a-z]", "[!0-9]", "[[:alpha:]_]") stands for,
// in code points. Under case-insensitive matching the text is folded first (case_fold.h), and a
// character belongs to the set when any character that folds to the same belongs to it as written:
// "[A-Z]" takes 'q', "[a-z]" takes 'Q' and the Kelvin sign, "[[:upper:]]" takes 'a'. The sets keep
// that rule cheap by holding, beside what was written, what it folds to.
#ifndef LUMATREE_TOOLS_LUMATREE_CHAR_SET_H_
#define LUMATREE_TOOLS_LUMATREE_CHAR_SET_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace lumatree::cli {

// The POSIX classes, with their meaning in the C locale: ASCII only.
enum class AsciiClass : uint8_t {
  kAlnum,
  kAlpha,
  kBlank,
  kCntrl,
  kDigit,
  kGraph,
  kLower,
  kPrint,
  kPunct,
  kSpace,
  kUpper,
  kXdigit,
};

// The class called name ("alpha" for "[:alpha:]"); false for a name that is none.
bool FindAsciiClass(std::u32string_view name, AsciiClass* out);

class CharSet {
 public:
  struct Interval {
    char32_t first;
    char32_t last;
  };

  void AddRange(char32_t first, char32_t last) { intervals_.push_back({first, last}); }
  void AddClass(AsciiClass c) { classes_ |= 1u << static_cast<unsigned>(c); }
  void Negate() { negated_ = true; }

  // Call once, after the last Add: sorts and merges the intervals and, for case-insensitive
  // matching (fold), adds what their characters fold to.
  void Finish(bool fold);

  // True when c belongs to the set; under fold, c must be folded already.
  bool Contains(char32_t c) const {
    if (c < 128) return (ascii_[c >> 6] >> (c & 63)) & 1;
    return negated_ != InIntervals(c);
  }

  // What a caller that rebuilds the expression elsewhere needs: sorted, disjoint, not adjacent.
  const std::vector<Interval>& intervals() const { return intervals_; }
  bool negated() const { return negated_; }

 private:
  bool InIntervals(char32_t c) const;
  bool InClasses(char32_t c) const;

  std::vector<Interval> intervals_;
  uint32_t classes_ = 0;
  bool negated_ = false;
  bool fold_ = false;
  uint64_t ascii_[2] = {0, 0};  // the answer for every ASCII character, worked out by Finish
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_CHAR_SET_H_
