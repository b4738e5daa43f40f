/*
 * Turns option text into numbers: byte counts, signed size conditions and local dates. A size
 * condition sheds its sign and goes through the byte count parser, while dates are read as
 * fixed-width digit fields, range-checked and then converted to Unix time. Each parser builds its
 * usage error before reading anything, so every refusal gives the same message, and the number it
 * parses is stored only on success.
 */
#include "query_options.h"

#include <limits>

#include "lumatree/host_time.h"

namespace lumatree::cli {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly width digits at text[at].
bool Digits(std::string_view text, size_t at, size_t width, int* value) {
  if (at + width > text.size()) return false;
  *value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (!IsDigit(text[i])) return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

// month must be 1 to 12, since it indexes the table. February gains a day in 2000 and 2012, but
// not in 1900.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

Outcome ParseByteCount(std::string_view text, std::string_view option, uint64_t* bytes) {
  const Outcome bad =
      Outcome::Usage("--" + std::string(option) + " wants a number of bytes such as 100, 64k, " +
                     "2M or 1G, not '" + std::string(text) + "'");
  size_t i = 0;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed: 18446744073709551615
    // passes, and one more is refused at its last digit.
    if (value > (kMax - digit) / 10) return bad;
    value = value * 10 + digit;
  }
  if (i == 0) return bad;
  int shift = 0;
  // A unit must be the single last character: 64k gives 64 << 10 = 65536, while 64kB is refused.
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      case 't':
      case 'T':
        shift = 40;
        break;
      default:
        return bad;
    }
  } else if (i != text.size()) {
    return bad;
  }
  // Bits shifted out would be lost silently; with T the largest count is 16777215.
  if (shift > 0 && value > (kMax >> shift)) return bad;
  *bytes = value << shift;
  return Outcome::Ok();
}

Outcome ParseSizeCondition(std::string_view text, SizeCondition* condition) {
  condition->compare = SizeCondition::Compare::kEqual;
  if (text.starts_with('+')) {
    condition->compare = SizeCondition::Compare::kMore;
    text.remove_prefix(1);
  } else if (text.starts_with('-')) {
    condition->compare = SizeCondition::Compare::kLess;
    text.remove_prefix(1);
  }
  // Only one sign is removed, so "+-5" fails here for want of a leading digit.
  return ParseByteCount(text, "size", &condition->bytes);
}

Outcome ParseLocalDate(std::string_view text, std::string_view option, int64_t* unix_time) {
  const Outcome bad =
      Outcome::Usage("--" + std::string(option) + " wants a date such as 2013-09-01 or " +
                     "2013-09-01T10:05:02, not '" + std::string(text) + "'");
  int year, month, day, hour = 0, minute = 0, second = 0;
  // The length test comes before text[4] and text[7] are read; Digits checks its own bounds.
  if (!Digits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day)) {
    return bad;
  }
  if (text.size() > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2, &hour) || text.size() < 16 ||
        text[13] != ':' || !Digits(text, 14, 2, &minute)) {
      return bad;
    }
    // Only lengths 10, 16 and 19 get through, so a cut-off seconds field or trailing text is
    // refused.
    if (text.size() > 16 &&
        (text.size() != 19 || text[16] != ':' || !Digits(text, 17, 2, &second))) {
      return bad;
    }
  }
  // This must precede DaysInMonth, which relies on a valid month. Digits takes no sign, so hour,
  // minute and second need no lower bound.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return bad;
  }
  const int64_t when = LocalTimeToUnix(year, month, day, hour, minute, second);
  // A day that the month does not have (2013-02-30) comes back as another month.
  if (when == -1 || day > DaysInMonth(year, month)) return bad;
  *unix_time = when;
  return Outcome::Ok();
}

}  // namespace lumatree::cli
