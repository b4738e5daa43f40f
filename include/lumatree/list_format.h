// The list file's format, as far as a reader of it needs: the limits of a line and of a reported
// name, the source path line and drive roots, the columns after the name, and the DOS time word the
// date and time columns pack into.
//
// A list file is text: an optional first line naming the catalogued directory (no TAB, ending in a
// backslash), then one line per entry: name, TAB, size, TAB, year.month.day, TAB,
// hour:minute.second, of which a list carries the first one to eight columns. A name ending in a
// backslash is a directory line, the directory whose whole path it names; the file lines after it
// are relative to it. Both the module and the `lumatree` command read lists through this header,
// so that they agree on every line.
#ifndef LUMATREE_LIST_FORMAT_H_
#define LUMATREE_LIST_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace lumatree {

// The longest line a reader hands out, in characters (buffers of 8192 with the terminating NUL):
// a longer line is read as several pieces of at most this length.
inline constexpr size_t kMaxListLineLength = 8191;
// The longest name in the host's extended record, without its NUL.
inline constexpr size_t kMaxReportedNameLength = 1023;

// A source path line names the catalogued directory: no TAB, and it ends in a backslash.
inline bool IsSourcePathLine(std::string_view line) {
  return !line.empty() && line.back() == '\\' && line.find('\t') == std::string_view::npos;
}
// Begins with a drive root (D:\...).
inline bool StartsWithDriveRoot(std::string_view name) {
  return name.size() >= 3 && name[1] == ':' && name[2] == '\\';
}
// Exactly a drive root such as D:\ .
inline bool IsDriveRoot(std::string_view name) {
  return name.size() == 3 && StartsWithDriveRoot(name);
}

// The DOS time word:
//
//   bits 25-31 year - 1980 | 21-24 month | 16-20 day | 11-15 hour | 5-10 minute | 0-4 second / 2
//
// All 32 bits set means that no time is known.
inline constexpr uint32_t kUnknownDosTime = 0xFFFFFFFFu;

// Packs the fields without masking them, in unsigned 32-bit arithmetic: a value out of its range
// spills into the neighbouring bits, as list files written by earlier versions expect (and a
// year far below 1980 wraps, never overflows).
constexpr uint32_t PackDosTime(int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second) {
  return ((static_cast<uint32_t>(year) - 1980u) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

struct DosTimeFields {
  int32_t year, month, day, hour, minute, second;
};

constexpr DosTimeFields UnpackDosTime(uint32_t t) {
  return DosTimeFields{static_cast<int32_t>(t >> 25) + 1980, static_cast<int32_t>((t >> 21) & 15),
                       static_cast<int32_t>((t >> 16) & 31), static_cast<int32_t>((t >> 11) & 31),
                       static_cast<int32_t>((t >> 5) & 63),  static_cast<int32_t>(t & 31) * 2};
}

static_assert(PackDosTime(2013, 9, 18, 22, 49, 16) == 0x4332B628u);
static_assert(UnpackDosTime(PackDosTime(2013, 9, 18, 22, 49, 16)).second == 16);

// The columns after the name.
//
// They are matched the way the C library's formatted input matches the pattern
// "%llu\t%d.%d.%d\t%d:%d.%d": white space before a number is skipped, a TAB in the pattern matches
// any run of white space, '.' and ':' must match exactly, and matching stops at the first field
// that does not match. List files written by hand or by older tools rely on exactly this leniency.
struct LineFields {
  int count = 0;            // fields matched, 0 to 7
  uint64_t size = 0;        // size column; 0 when absent
  int64_t signed_size = 0;  // the same column read as a signed number (for 32-bit records)
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

namespace list_format_detail {

// The C locale's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr bool IsSpace(char c) {
  return c == ' ' ||
         (static_cast<unsigned char>(c) >= '\t' && static_cast<unsigned char>(c) <= '\r');
}
inline constexpr bool IsDigit(char c) {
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
// Reads a separator and 1 to most digits at *p: 1 when read, 0 at the end of the text, -1 when
// the text is not in the written form here.
inline int WrittenField(const char** p, const char* end, char separator, int most,
                        uint64_t* value) {
  const char* q = *p;
  if (q == end) return 0;
  if (*q != separator) return -1;
  const char* const digits = ++q;
  uint64_t v = 0;
  for (; q != end; ++q) {
    const unsigned digit = static_cast<unsigned char>(*q) - unsigned{'0'};
    if (digit > 9) break;
    v = v * 10 + digit;
  }
  const ptrdiff_t n = q - digits;
  if (n == 0 || n > most) return -1;
  *value = v;
  *p = q;
  return 1;
}

inline bool ParseWrittenForm(std::string_view rest, LineFields* f) {
  const char* p = rest.data();
  const char* const end = p + rest.size();
  uint64_t value;
  int got = WrittenField(&p, end, '\t', 19, &value);
  if (got <= 0) {
    f->count = 0;
    return got == 0;
  }
  f->size = value;
  f->signed_size = value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(value);
  // The time fields in turn, each read by code of its own rather than by a loop over tables of
  // separators and fields (a tenth fewer instructions).
  int count = 1;
  bool ok = true;
  const auto field = [&](char separator, int32_t* out) {
    got = WrittenField(&p, end, separator, 9, &value);
    if (got <= 0) {
      ok = got == 0;
      return false;
    }
    *out = static_cast<int32_t>(value);
    ++count;
    return true;
  };
  // Whatever follows the seconds is not read.
  (void)(field('\t', &f->year) && field('.', &f->month) && field('.', &f->day) &&
         field('\t', &f->hour) && field(':', &f->minute) && field('.', &f->second));
  f->count = count;
  return ok;
}

}  // namespace list_format_detail

// Parses the text from the first TAB after the name (or the empty text when the line has none).
inline LineFields ParseLineFields(std::string_view rest) {
  LineFields f;
  if (list_format_detail::ParseWrittenForm(rest, &f)) return f;
  f = LineFields();
  list_format_detail::FieldScanner in(rest);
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

// The time word of a line's fields: packed when the date is there (four fields, or two while a
// list is loaded to be rewritten, which keeps a year without its day), else unknown.
inline uint32_t DosTimeOfFields(const LineFields& f, bool loading) {
  return f.count >= 4 || (loading && f.count >= 2)
             ? PackDosTime(f.year, f.month, f.day, f.hour, f.minute, f.second)
             : kUnknownDosTime;
}

}  // namespace lumatree

#endif  // LUMATREE_LIST_FORMAT_H_
