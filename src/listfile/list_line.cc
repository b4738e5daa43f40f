#include "listfile/list_line.h"

#include <limits>

namespace lumatree {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class FieldScanner {
 public:
  explicit FieldScanner(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  bool Literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Sign and digits, as strtoull and strtoll read them: the magnitude saturates at 2^64-1.
  bool Number(bool* negative, uint64_t* magnitude, bool* overflow) {
    SkipSpace();
    size_t p = pos_;
    *negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
      *negative = text_[p] == '-';
      ++p;
    }
    if (p >= text_.size() || !IsDigit(text_[p])) return false;
    uint64_t value = 0;
    *overflow = false;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (; p < text_.size() && IsDigit(text_[p]); ++p) {
      const uint64_t digit = static_cast<uint64_t>(text_[p] - '0');
      if (value > (kMax - digit) / 10) {
        *overflow = true;
        value = kMax;
      } else if (!*overflow) {
        value = value * 10 + digit;
      }
    }
    pos_ = p;
    *magnitude = value;
    return true;
  }

  // %llu: a negative number is negated modulo 2^64; an overflow reads as 2^64-1.
  bool Unsigned64(uint64_t* out, int64_t* as_signed) {
    bool negative, overflow;
    uint64_t magnitude;
    if (!Number(&negative, &magnitude, &overflow)) return false;
    *out = overflow ? std::numeric_limits<uint64_t>::max() : (negative ? 0 - magnitude : magnitude);
    *as_signed = SignedValue(negative, magnitude, overflow);
    return true;
  }

  // %d: read as a 64-bit signed number (saturating), then kept to 32 bits.
  bool Int32(int32_t* out) {
    bool negative, overflow;
    uint64_t magnitude;
    if (!Number(&negative, &magnitude, &overflow)) return false;
    *out = static_cast<int32_t>(SignedValue(negative, magnitude, overflow));
    return true;
  }

 private:
  static int64_t SignedValue(bool negative, uint64_t magnitude, bool overflow) {
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!negative) {
      return overflow || magnitude > kMaxPositive ? std::numeric_limits<int64_t>::max()
                                                  : static_cast<int64_t>(magnitude);
    }
    if (overflow || magnitude > kMaxPositive + 1) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(0 - magnitude);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

LineFields ParseLineFields(std::string_view rest) {
  LineFields f;
  FieldScanner in(rest);
  // size TAB year . month . day TAB hour : minute . second
  if (!in.Unsigned64(&f.size, &f.signed_size)) return f;
  f.count = 1;
  in.SkipSpace();
  if (!in.Int32(&f.year)) return f;
  f.count = 2;
  if (!in.Literal('.') || !in.Int32(&f.month)) return f;
  f.count = 3;
  if (!in.Literal('.') || !in.Int32(&f.day)) return f;
  f.count = 4;
  in.SkipSpace();
  if (!in.Int32(&f.hour)) return f;
  f.count = 5;
  if (!in.Literal(':') || !in.Int32(&f.minute)) return f;
  f.count = 6;
  if (!in.Literal('.') || !in.Int32(&f.second)) return f;
  f.count = 7;
  return f;
}

}  // namespace lumatree
