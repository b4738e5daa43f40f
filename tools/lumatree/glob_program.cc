#include "glob_program.h"

#include <cstring>

#include "case_fold.h"
#include "utf8.h"

namespace lumatree::cli {
namespace {

// Longest name, in characters, that matching decodes on the stack; longer ones use a buffer that
// each thread keeps.
constexpr size_t kStackCharacters = 256;

std::string Utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(c, &out);
  return out;
}

struct BracketParse {
  bool closed = false;
  size_t end = 0;     // just past the closing ']'
  std::string error;  // the first fault, which counts only when closed
};

// Reads the bracket expression whose '[' is at p[start] into *set.
BracketParse ParseBracket(const std::u32string& p, size_t start, CharSet* set) {
  BracketParse result;
  size_t i = start + 1;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    set->Negate();
    ++i;
  }
  const size_t first_item = i;
  while (i < p.size()) {
    if (p[i] == ']' && i != first_item) {
      result.closed = true;
      result.end = i + 1;
      return result;
    }
    if (p[i] == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const size_t close = p.find(U":]", i + 2);
      if (close != std::u32string::npos) {
        const std::u32string_view name(p.data() + i + 2, close - (i + 2));
        AsciiClass cls;
        if (FindAsciiClass(name, &cls)) {
          set->AddClass(cls);
        } else if (result.error.empty()) {
          result.error = "unknown character class [:" + Utf8(name) + ":]";
        }
        i = close + 2;
        continue;
      }
    }
    // One character, or the first of a range; '\' takes the next one as it is.
    auto take = [&](char32_t* c) {
      if (p[i] == '\\' && i + 1 < p.size()) ++i;
      *c = p[i++];
    };
    char32_t low;
    take(&low);
    char32_t high = low;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      ++i;
      take(&high);
      if (high < low && result.error.empty()) {
        result.error = "range " + Utf8(std::u32string{low, U'-', high}) + " is reversed";
      }
    }
    if (low <= high) set->AddRange(low, high);
  }
  return result;
}

// The text as Run reads it: Has(i) says whether there is an i-th character, [i] gives it, and
// Run asks Has(i) before reading [i] and never asks past one more than it has read.
// ASCII texts are read byte by byte, which needs no decoding.
struct AsciiText {
  const unsigned char* bytes;
  size_t size;
  bool Has(size_t i) const { return i < size; }
  char32_t operator[](size_t i) const { return bytes[i]; }
};

struct AsciiFoldedText {
  const unsigned char* bytes;
  size_t size;
  bool Has(size_t i) const { return i < size; }
  char32_t operator[](size_t i) const {
    const unsigned char b = bytes[i];
    return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
  }
};

// Other texts are decoded as far as the walk gets: a mismatch near the start costs little.
class DecodedText {
 public:
  DecodedText(std::string_view text, bool fold, char32_t* chars)
      : bytes_(reinterpret_cast<const unsigned char*>(text.data())),
        size_(text.size()),
        fold_(fold),
        chars_(chars) {}

  bool Has(size_t i) {
    if (i < decoded_) return true;
    if (read_ == size_) return false;
    char32_t c;
    read_ += DecodeUtf8(bytes_ + read_, size_ - read_, &c);
    chars_[decoded_++] = fold_ ? FoldCase(c) : c;
    return true;
  }
  char32_t operator[](size_t i) const { return chars_[i]; }

 private:
  const unsigned char* bytes_;
  size_t size_;
  bool fold_;
  char32_t* chars_;  // room for one character per byte
  size_t read_ = 0;
  size_t decoded_ = 0;
};

}  // namespace

std::string GlobProgram::Compile(std::string_view pattern, bool fold, GlobProgram* out) {
  *out = GlobProgram();
  out->fold_ = fold;
  const std::u32string p = DecodeUtf8Text(pattern);
  auto add_char = [&](char32_t c) {
    out->tokens_.push_back({GlobToken::kChar, fold ? FoldCase(c) : c, 0});
  };
  for (size_t i = 0; i < p.size();) {
    const char32_t c = p[i];
    if (c == '*') {
      if (out->tokens_.empty() || out->tokens_.back().kind != GlobToken::kStar) {
        out->tokens_.push_back({GlobToken::kStar, 0, 0});
      }
      ++i;
    } else if (c == '?') {
      out->tokens_.push_back({GlobToken::kAnyChar, 0, 0});
      ++i;
    } else if (c == '\\' && i + 1 < p.size()) {
      add_char(p[i + 1]);
      i += 2;
    } else if (c == '[') {
      CharSet set;
      const BracketParse bracket = ParseBracket(p, i, &set);
      if (!bracket.closed) {
        add_char(c);
        ++i;
        continue;
      }
      if (!bracket.error.empty()) return bracket.error;
      set.Finish(fold);
      out->tokens_.push_back({GlobToken::kSet, 0, static_cast<uint32_t>(out->sets_.size())});
      out->sets_.push_back(std::move(set));
      i = bracket.end;
    } else {
      add_char(c);  // a '\' at the very end is itself
      ++i;
    }
  }
  return std::string();
}

bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t size = text.size();
  uint64_t high = 0;
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; size > 0; ++p, --size) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080u) == 0;
}

bool GlobProgram::MatchesOne(const GlobToken& token, char32_t c) const {
  switch (token.kind) {
    case GlobToken::kChar:
      return token.c == c;
    case GlobToken::kAnyChar:
      return true;
    case GlobToken::kSet:
      return sets_[token.set].Contains(c);
    case GlobToken::kStar:
      break;
  }
  return false;
}

template <typename Text>
bool GlobProgram::Run(Text& text) const {
  const GlobToken* tokens = tokens_.data();
  const size_t count = tokens_.size();
  constexpr size_t kNoStar = static_cast<size_t>(-1);
  size_t p = 0;
  size_t t = 0;
  size_t after_star = kNoStar;  // the token after the last star passed
  size_t star_text = 0;         // where the text stood when that star began to take characters
  while (text.Has(t)) {
    if (p < count) {
      if (tokens[p].kind == GlobToken::kStar) {
        after_star = ++p;
        star_text = t;
        continue;
      }
      if (MatchesOne(tokens[p], text[t])) {
        ++p;
        ++t;
        continue;
      }
    }
    if (after_star == kNoStar) return false;
    // Let the last star take one more character and try again from there.
    p = after_star;
    t = ++star_text;
  }
  while (p < count && tokens[p].kind == GlobToken::kStar) ++p;
  return p == count;
}

bool GlobProgram::Matches(std::string_view text) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (IsAscii(text)) {
    if (fold_) {
      AsciiFoldedText ascii{bytes, text.size()};
      return Run(ascii);
    }
    AsciiText ascii{bytes, text.size()};
    return Run(ascii);
  }
  char32_t on_stack[kStackCharacters];
  char32_t* chars = on_stack;
  if (text.size() > kStackCharacters) {
    thread_local std::u32string long_text;
    if (long_text.size() < text.size()) long_text.resize(text.size());
    chars = long_text.data();
  }
  DecodedText decoded(text, fold_, chars);
  return Run(decoded);
}

}  // namespace lumatree::cli
