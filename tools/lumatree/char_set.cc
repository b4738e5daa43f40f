/*
 * Decides which code points a bracket expression takes. Ranges and classes are gathered first;
 * Finish then turns them into sorted, disjoint intervals and a 128-bit table of final answers for
 * ASCII. Contains reads that table below 128 and searches the intervals above it, so neither gives
 * a right answer before Finish has run. Classes hold ASCII characters only, which is why the
 * search above 128 can ignore them.
 */
#include "char_set.h"

#include <algorithm>
#include <utility>

#include "case_fold.h"

namespace lumatree::cli {
namespace {

struct NamedClass {
  std::u32string_view name;
  AsciiClass value;
};

constexpr NamedClass kClassNames[] = {
    {U"alnum", AsciiClass::kAlnum}, {U"alpha", AsciiClass::kAlpha},
    {U"blank", AsciiClass::kBlank}, {U"cntrl", AsciiClass::kCntrl},
    {U"digit", AsciiClass::kDigit}, {U"graph", AsciiClass::kGraph},
    {U"lower", AsciiClass::kLower}, {U"print", AsciiClass::kPrint},
    {U"punct", AsciiClass::kPunct}, {U"space", AsciiClass::kSpace},
    {U"upper", AsciiClass::kUpper}, {U"xdigit", AsciiClass::kXdigit},
};

bool IsUpper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char32_t c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool IsGraph(char32_t c) {
  return c > ' ' && c < 0x7F;
}

bool InClass(AsciiClass cls, char32_t c) {
  switch (cls) {
    case AsciiClass::kAlnum:
      return IsUpper(c) || IsLower(c) || IsDigit(c);
    case AsciiClass::kAlpha:
      return IsUpper(c) || IsLower(c);
    case AsciiClass::kBlank:
      return c == ' ' || c == '\t';
    case AsciiClass::kCntrl:
      return c < ' ' || c == 0x7F;
    case AsciiClass::kDigit:
      return IsDigit(c);
    case AsciiClass::kGraph:
      return IsGraph(c);
    case AsciiClass::kLower:
      return IsLower(c);
    case AsciiClass::kPrint:
      return IsGraph(c) || c == ' ';
    // What is left of the visible characters 0x21 to 0x7E once letters and digits are taken out,
    // so '_' is punctuation and the space is not.
    case AsciiClass::kPunct:
      return IsGraph(c) && !IsUpper(c) && !IsLower(c) && !IsDigit(c);
    case AsciiClass::kSpace:
      // The range '\t' to '\r' also covers line feed, vertical tab and form feed.
      return c == ' ' || (c >= '\t' && c <= '\r');
    case AsciiClass::kUpper:
      return IsUpper(c);
    case AsciiClass::kXdigit:
      return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  return false;
}

}  // namespace

// The comparison is exact, so "Alpha" is not found; on failure *out keeps its old value.
bool FindAsciiClass(std::u32string_view name, AsciiClass* out) {
  for (const NamedClass& named : kClassNames) {
    if (named.name == name) {
      *out = named.value;
      return true;
    }
  }
  return false;
}

void CharSet::Finish(bool fold) {
  fold_ = fold;
  if (fold) {
    // Folds are collected apart because appending to intervals_ inside the loop could reallocate
    // the vector being walked.
    std::vector<char32_t> folds;
    for (const Interval& interval : intervals_) {
      AppendFoldsOfRange(interval.first, interval.last, &folds);
    }
    for (char32_t c : folds) intervals_.push_back({c, c});
  }
  std::sort(intervals_.begin(), intervals_.end(),
            [](const Interval& a, const Interval& b) { return a.first < b.first; });
  std::vector<Interval> merged;
  for (const Interval& interval : intervals_) {
    // The + 1 also joins neighbours: "[A-C]" under fold adds the single points 'a', 'b' and 'c',
    // which become one interval a-c beside A-C.
    if (!merged.empty() && interval.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, interval.last);
    } else {
      merged.push_back(interval);
    }
  }
  intervals_ = std::move(merged);
  // This must follow the merge, since InIntervals does a binary search. Negation is already
  // applied to the stored bits: 'a' (97) is bit 33 of ascii_[1], set when the finished set takes
  // it.
  for (char32_t c = 0; c < 128; ++c) {
    if (negated_ != (InIntervals(c) || InClasses(c))) ascii_[c >> 6] |= uint64_t{1} << (c & 63);
  }
}

bool CharSet::InIntervals(char32_t c) const {
  // The first interval that ends at or after c is the only one that can hold it.
  auto it = std::lower_bound(
      intervals_.begin(), intervals_.end(), c,
      [](const Interval& interval, char32_t value) { return interval.last < value; });
  return it != intervals_.end() && it->first <= c;
}

bool CharSet::InClasses(char32_t c) const {
  for (unsigned i = 0; i < 32; ++i) {
    if (!((classes_ >> i) & 1)) continue;
    const auto cls = static_cast<AsciiClass>(i);
    // c is folded: 'a' stands for 'A' as well, so "[[:upper:]]" takes it.
    if (InClass(cls, c) || (fold_ && IsLower(c) && InClass(cls, c - ('a' - 'A')))) return true;
  }
  return false;
}

}  // namespace lumatree::cli
