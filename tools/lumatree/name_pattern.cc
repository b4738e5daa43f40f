#include "name_pattern.h"

#include <array>

#include "case_fold.h"
#include "name_regex.h"
#include "utf8.h"

namespace lumatree::cli {
namespace {

constexpr std::array<unsigned char, 256> MakeAsciiLower() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  }
  return table;
}
constexpr std::array<unsigned char, 256> kAsciiLower = MakeAsciiLower();

enum class Compared { kEqual, kDifferent, kNotAscii };

// Compares n bytes of text with the folded ASCII literal. kNotAscii when text holds a byte past
// ASCII there: then only folding by code point can tell.
inline Compared CompareFolded(const char* text, const char* literal, size_t n) {
  unsigned high = 0;
  unsigned different = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    high |= b;
    different |= kAsciiLower[b] ^ static_cast<unsigned char>(literal[i]);
  }
  if (high & 0x80) return Compared::kNotAscii;
  return different ? Compared::kDifferent : Compared::kEqual;
}

// True when the folded ASCII literal occurs in text as ASCII bytes.
bool ContainsFolded(std::string_view text, std::string_view literal) {
  if (text.size() < literal.size()) return false;
  const auto first = static_cast<unsigned char>(literal[0]);
  const size_t last_start = text.size() - literal.size();
  for (size_t at = 0; at <= last_start; ++at) {
    if (kAsciiLower[static_cast<unsigned char>(text[at])] == first &&
        CompareFolded(text.data() + at + 1, literal.data() + 1, literal.size() - 1) ==
            Compared::kEqual) {
      return true;
    }
  }
  return false;
}

constexpr size_t kNoMatch = std::string_view::npos;

// Matches the folded ASCII literal against text from byte at, where a character begins, one
// character at a time. Returns the byte just past the characters matched, or kNoMatch.
size_t MatchFoldedAt(std::string_view text, size_t at, std::string_view literal) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (const char wanted : literal) {
    if (at >= text.size()) return kNoMatch;
    if (bytes[at] < 0x80) {
      if (kAsciiLower[bytes[at]] != static_cast<unsigned char>(wanted)) return kNoMatch;
      ++at;
      continue;
    }
    char32_t c;
    const size_t length = DecodeUtf8(bytes + at, text.size() - at, &c);
    if (FoldIntoAscii(c) != static_cast<unsigned char>(wanted)) return kNoMatch;
    at += length;
  }
  return at;
}

// Where the character after the one at byte at begins.
size_t NextCharacter(std::string_view text, size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (bytes[at] < 0x80) return at + 1;
  char32_t c;
  return at + DecodeUtf8(bytes + at, text.size() - at, &c);
}

bool HasAsciiLetter(std::string_view text) {
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

}  // namespace

NamePattern::NamePattern() = default;
NamePattern::~NamePattern() = default;

Outcome NamePattern::Compile(std::string_view pattern, PatternSyntax syntax, bool respect_case,
                             std::unique_ptr<NamePattern>* out) {
  auto bad = [&](const std::string& why) {
    return Outcome::Usage("bad pattern '" + std::string(pattern) + "': " + why);
  };
  std::unique_ptr<NamePattern> compiled(new NamePattern());
  compiled->fold_ = !respect_case;
  if (syntax == PatternSyntax::kRegex) {
    std::string error;
    compiled->regex_ = NameRegex::Compile(pattern, compiled->fold_, &error);
    if (!compiled->regex_) return bad(error);
    compiled->shape_ = Shape::kRegex;
    *out = std::move(compiled);
    return Outcome::Ok();
  }
  const std::string error = GlobProgram::Compile(pattern, compiled->fold_, &compiled->glob_);
  if (!error.empty()) return bad(error);

  // A fast shape: stars at most at the two ends, characters between. An escaped byte is left to
  // the general matcher, which keeps it from matching part of a valid character's bytes; under
  // folding so is a character past ASCII, for the byte lengths of a character and of its folded
  // form may differ.
  const std::vector<GlobToken>& tokens = compiled->glob_.tokens();
  const bool leading = !tokens.empty() && tokens.front().kind == GlobToken::kStar;
  const bool trailing = tokens.size() > 1 && tokens.back().kind == GlobToken::kStar;
  bool plain = true;
  std::string literal;
  for (size_t i = leading; i < tokens.size() - trailing; ++i) {
    const GlobToken& token = tokens[i];
    if (token.kind != GlobToken::kChar || IsEscapedByte(token.c) ||
        (compiled->fold_ && token.c >= 0x80)) {
      plain = false;
      break;
    }
    AppendUtf8(token.c, &literal);
  }
  if (plain) {
    // Under folding only letters have another case: a literal without one is compared as bytes.
    compiled->literal_folds_ = compiled->fold_ && HasAsciiLetter(literal);
    compiled->literal_ = std::move(literal);
    if (leading && compiled->literal_.empty()) {
      compiled->shape_ = Shape::kEverything;
    } else if (leading) {
      compiled->shape_ = trailing ? Shape::kInfix : Shape::kSuffix;
    } else {
      compiled->shape_ = trailing ? Shape::kPrefix : Shape::kExact;
    }
  }
  *out = std::move(compiled);
  return Outcome::Ok();
}

bool NamePattern::Matches(std::string_view text) const {
  switch (shape_) {
    case Shape::kEverything:
      return true;
    case Shape::kGlob:
      return glob_.Matches(text);
    case Shape::kRegex:
      return regex_->Matches(text);
    default:
      break;
  }
  if (literal_folds_) return MatchesFolded(text);
  // Byte comparison is code point comparison here: the literal is valid UTF-8, so where its
  // first byte lies in the text a character begins. Under folding, a literal without letters
  // matches only the same bytes: what lies past ASCII folds into ASCII letters if at all.
  switch (shape_) {
    case Shape::kExact:
      return text == literal_;
    case Shape::kPrefix:
      return text.starts_with(literal_);
    case Shape::kSuffix:
      return text.ends_with(literal_);
    case Shape::kInfix:
      return text.find(literal_) != std::string_view::npos;
    default:
      return glob_.Matches(text);
  }
}

bool NamePattern::MatchesFolded(std::string_view text) const {
  // Each character of the literal takes one byte of text or more, and where the bytes compared
  // are all ASCII, comparing them settles it. Otherwise the text is read character by character:
  // past ASCII only the few characters that fold into ASCII can match.
  const size_t n = literal_.size();
  if (text.size() < n) return false;
  switch (shape_) {
    case Shape::kExact:
      return MatchFoldedAt(text, 0, literal_) == text.size();
    case Shape::kPrefix: {
      const Compared compared = CompareFolded(text.data(), literal_.data(), n);
      if (compared != Compared::kNotAscii) return compared == Compared::kEqual;
      return MatchFoldedAt(text, 0, literal_) != kNoMatch;
    }
    case Shape::kSuffix: {
      const Compared compared = CompareFolded(text.data() + text.size() - n, literal_.data(), n);
      if (compared != Compared::kNotAscii) return compared == Compared::kEqual;
      for (size_t at = 0; at < text.size(); at = NextCharacter(text, at)) {
        if (MatchFoldedAt(text, at, literal_) == text.size()) return true;
      }
      return false;
    }
    case Shape::kInfix:
      if (ContainsFolded(text, literal_)) return true;
      if (IsAscii(text)) return false;
      for (size_t at = 0; at < text.size(); at = NextCharacter(text, at)) {
        if (MatchFoldedAt(text, at, literal_) != kNoMatch) return true;
      }
      return false;
    default:
      return glob_.Matches(text);
  }
}

}  // namespace lumatree::cli
