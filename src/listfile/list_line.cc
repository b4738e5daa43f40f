#include "listfile/list_line.h"

#include <charconv>
#include <cstddef>
#include <limits>

#include "platform/dos_time.h"

namespace lumatree {
namespace {

// The C locale's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsSpace(char c) {
  return c == ' ' ||
         (static_cast<unsigned char>(c) >= '\t' && static_cast<unsigned char>(c) <= '\r');
}
constexpr bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

class FieldScanner {
 public:
  explicit FieldScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void SkipSpace() {
    while (p_ != end_ && IsSpace(*p_)) ++p_;
  }

  bool Literal(char c) {
    if (p_ != end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // Sign and digits, as strtoull and strtoll read them: the magnitude saturates at 2^64-1.
  bool Number(bool* negative, uint64_t* magnitude, bool* overflow) {
    SkipSpace();
    const char* p = p_;
    *negative = false;
    if (p != end_ && (*p == '+' || *p == '-')) {
      *negative = *p == '-';
      ++p;
    }
    if (p == end_ || !IsDigit(*p)) return false;
    uint64_t value = 0;
    // Nineteen digits always fit in 64 bits; only longer numbers need the overflow check.
    const char* fast_end = end_ - p > 19 ? p + 19 : end_;
    while (p != fast_end && IsDigit(*p)) value = value * 10 + static_cast<uint64_t>(*p++ - '0');
    *overflow = false;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (; p != end_ && IsDigit(*p); ++p) {
      const uint64_t digit = static_cast<uint64_t>(*p - '0');
      if (*overflow || value > kMax / 10 || (value == kMax / 10 && digit > kMax % 10)) {
        *overflow = true;
        value = kMax;
        continue;
      }
      value = value * 10 + digit;
    }
    p_ = p;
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

  const char* p_;
  const char* end_;
};

// The form the writer produces (each field a separator and plain digits) is read directly; anything
// else (signs, other white space, long numbers, a missing field) goes to the general scanner, which
// defines the result. Nine digits fit a 32-bit field, nineteen the size.
bool ParseWrittenForm(std::string_view rest, LineFields* f) {
  static constexpr char kSeparators[7] = {'\t', '\t', '.', '.', '\t', ':', '.'};
  int32_t* const fields[6] = {&f->year, &f->month, &f->day, &f->hour, &f->minute, &f->second};
  const char* p = rest.data();
  const char* const end = p + rest.size();
  for (int i = 0; i < 7; ++i) {
    if (p == end) {
      f->count = i;
      return true;
    }
    if (*p != kSeparators[i]) return false;
    ++p;
    const char* digits = p;
    uint64_t value = 0;
    while (p != end && IsDigit(*p)) value = value * 10 + static_cast<uint64_t>(*p++ - '0');
    const ptrdiff_t n = p - digits;
    if (n == 0 || n > (i == 0 ? 19 : 9)) return false;
    if (i == 0) {
      f->size = value;
      f->signed_size = value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                           ? std::numeric_limits<int64_t>::max()
                           : static_cast<int64_t>(value);
    } else {
      *fields[i - 1] = static_cast<int32_t>(value);
    }
  }
  // Whatever follows the seconds is not read.
  f->count = 7;
  return true;
}

}  // namespace

LineFields ParseLineFields(std::string_view rest) {
  LineFields f;
  if (ParseWrittenForm(rest, &f)) return f;
  f = LineFields();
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

void AppendListLine(std::string* out, std::string_view format, std::string_view name_prefix,
                    std::string_view name, uint64_t size, uint32_t dos_time) {
  const bool known_time = dos_time != kUnknownDosTime;
  const DosTimeFields t = UnpackDosTime(dos_time);
  const int32_t numbers[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  int conversions = 0;
  char digits[24];
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\n') break;
    if (!known_time && conversions >= 2) continue;  // no date columns for an unknown time
    if (c != '%') {
      *out += c;
      continue;
    }
    // A conversion: %s, %llu, %d or %02d (the only ones the line format uses).
    ++i;
    bool pad = false;
    if (format.compare(i, 2, "02") == 0) {
      pad = true;
      i += 2;
    }
    if (format.compare(i, 1, "s") == 0) {
      out->append(name_prefix);
      out->append(name);
    } else if (format.compare(i, 3, "llu") == 0) {
      i += 2;
      const auto r = std::to_chars(digits, digits + sizeof digits, size);
      out->append(digits, r.ptr);
    } else if (conversions >= 2 && conversions < 8) {
      const int32_t value = numbers[conversions - 2];
      if (pad && value >= 0 && value < 10) *out += '0';
      const auto r = std::to_chars(digits, digits + sizeof digits, value);
      out->append(digits, r.ptr);
    }
    ++conversions;
  }
  out->append("\r\n");
}

}  // namespace lumatree
