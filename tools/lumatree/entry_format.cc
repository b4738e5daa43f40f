#include "entry_format.h"

#include <time.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "lumatree/host_time.h"

namespace lumatree::cli {
namespace {

// Wide enough for every size up to 99 TB to line up; larger ones push the name along.
constexpr size_t kSizeColumn = 14;
// "YYYY-MM-DD HH:MM:SS"
constexpr size_t kTimeColumn = 19;

void AppendNumber(uint64_t value, std::string* out) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // needs no check.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, result.ptr);
}

void AppendSigned(int64_t value, std::string* out) {
  if (value < 0) out->push_back('-');
  AppendNumber(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), out);
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not).
size_t ValidSequenceLength(std::string_view bytes) {
  // The first byte is read before any length check, so bytes must not be empty; AppendJsonString
  // calls this only while a byte is left.
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // For four lead bytes the second byte decides: E0 80 and F0 80 would be overlong, ED A0 would
    // start the surrogates at U+D800, and F4 90 would be U+110000.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test has to come first, or at(1) would read past the end of a sequence that is cut
  // short.
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

void AppendEscapedByte(unsigned char byte, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
  out->append(escape, sizeof escape);
}

// A local time's fields, as printed.
struct LocalTime {
  int year, month, day, hour, minute, second;
};

// The C library's conversion, which looks the zone up every time.
bool SystemLocalTime(int64_t unix_time, LocalTime* out) {
  struct tm local;
  if (!host_time_detail::LocalFieldsOf(static_cast<time_t>(unix_time), &local)) return false;
  *out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
  return true;
}

// The date of a day since 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2));
}

// Slots keyed by a day number, as the caches below keep them: the day + 2^31 + 1 in the low 32
// bits (0: empty). Days beyond what 32 bits hold are not kept.
constexpr int64_t kKeptDays = (int64_t{1} << 31) - 2;
uint64_t DayKey(int64_t day) {
  return static_cast<uint32_t>(day + (int64_t{1} << 31) + 1);
}

// Lists hold few distinct days, and working a day's date out was a tenth of printing an entry:
// dates are kept per day too, one word per slot: the key, then the year + 2^15 (bits 32-47), the
// month (48-51) and the day of the month (52-56).
std::array<std::atomic<uint64_t>, 16384> day_dates;

void DateOfDay(int64_t days, int* year, int* month, int* day) {
  if (days < -kKeptDays || days > kKeptDays) return CivilFromDays(days, year, month, day);
  std::atomic<uint64_t>& cell = day_dates[static_cast<uint64_t>(days) % day_dates.size()];
  const uint64_t key = DayKey(days);
  uint64_t word = cell.load(std::memory_order_relaxed);
  if ((word & 0xFFFFFFFFu) != key) {
    CivilFromDays(days, year, month, day);
    if (*year <= -(1 << 15) || *year >= (1 << 15)) return;
    word = key | static_cast<uint64_t>(*year + (1 << 15)) << 32 |
           static_cast<uint64_t>(*month) << 48 | static_cast<uint64_t>(*day) << 52;
    cell.store(word, std::memory_order_relaxed);
    return;
  }
  *year = static_cast<int>((word >> 32) & 0xFFFF) - (1 << 15);
  *month = static_cast<int>((word >> 48) & 0xF);
  *day = static_cast<int>((word >> 52) & 0x1F);
}

// The zone is looked up on every conversion, which was most of the time of printing a list. A
// zone's offset changes a few times a year at most, so it is kept per day (UTC): when the offset
// is the same at both ends of a day, every time within it is that offset away from UTC, and
// the local fields follow by arithmetic. Days with a clock change take the system's conversion.
// One slot per day of 44 years (lists span decades, and a miss costs two conversions), shared by
// every thread, in one word: the key, bit 32 whether the day has one offset, the rest the offset
// + 2^20 seconds.
std::array<std::atomic<uint64_t>, 16384> day_offsets;

bool LocalTimeOf(int64_t unix_time, LocalTime* local) {
  const int64_t day = (unix_time >= 0 ? unix_time : unix_time - 86399) / 86400;
  std::atomic<uint64_t>& cell = day_offsets[static_cast<uint64_t>(day) % day_offsets.size()];
  const uint64_t key = DayKey(day);
  uint64_t word = cell.load(std::memory_order_relaxed);
  if ((word & 0xFFFFFFFFu) != key) {
    int64_t offset = 0, at_end = 0;
    const bool uniform = host_time_detail::OffsetAt(day * 86400, &offset) &&
                         host_time_detail::OffsetAt(day * 86400 + 86399, &at_end) &&
                         at_end == offset && offset > -(1 << 20) && offset < (1 << 20);
    word = key | (uniform ? uint64_t{1} << 32 : 0) |
           (uniform ? static_cast<uint64_t>(offset + (1 << 20)) << 33 : 0);
    cell.store(word, std::memory_order_relaxed);
  }
  const struct {
    bool uniform;
    int64_t offset;
  } slot = {(word & (uint64_t{1} << 32)) != 0, static_cast<int64_t>(word >> 33) - (1 << 20)};
  if (!slot.uniform) return SystemLocalTime(unix_time, local);
  const int64_t shifted = unix_time + slot.offset;
  const int64_t local_day = (shifted >= 0 ? shifted : shifted - 86399) / 86400;
  const int within = static_cast<int>(shifted - local_day * 86400);
  DateOfDay(local_day, &local->year, &local->month, &local->day);
  local->hour = within / 3600;
  local->minute = within / 60 % 60;
  local->second = within % 60;
  return true;
}

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void PutTwo(char* at, int value) {
  at[0] = kTwoDigits[2 * value];
  at[1] = kTwoDigits[2 * value + 1];
}

// Writes "YYYY-MM-DD HH:MM:SS" (with separator between date and time) to text, by hand:
// snprintf was a third of the time of a million-line listing.
void FormatFields(int year, int month, int day, int hour, int minute, int second, char separator,
                  char* text) {
  PutTwo(text, year / 100);
  PutTwo(text + 2, year % 100);
  text[4] = '-';
  PutTwo(text + 5, month);
  text[7] = '-';
  PutTwo(text + 8, day);
  text[10] = separator;
  PutTwo(text + 11, hour);
  text[13] = ':';
  PutTwo(text + 14, minute);
  text[16] = ':';
  PutTwo(text + 17, second);
}

bool FormatLocalTime(int64_t unix_time, char separator, char* text) {
  LocalTime local;
  if (!LocalTimeOf(unix_time, &local)) return false;
  if (local.year < 0 || local.year > 9999) return false;
  FormatFields(local.year, local.month, local.day, local.hour, local.minute, local.second,
               separator, text);
  return true;
}

// The time the entry shows, as FormatLocalTime writes it.
bool FormatEntryTime(const EntryView& entry, char separator, char* text) {
  if (entry.unix_time == kUnknownTime) return false;
  if (entry.shown == nullptr) return FormatLocalTime(entry.unix_time, separator, text);
  const DosTimeFields& f = *entry.shown;
  FormatFields(f.year, f.month, f.day, f.hour, f.minute, f.second, separator, text);
  return true;
}

bool AppendEntryTime(const EntryView& entry, char separator, std::string* out) {
  char text[kTimeColumn];
  if (!FormatEntryTime(entry, separator, text)) return false;
  out->append(text, sizeof text);
  return true;
}

}  // namespace

bool AppendLocalTime(int64_t unix_time, char separator, std::string* out) {
  char text[kTimeColumn];
  if (!FormatLocalTime(unix_time, separator, text)) return false;
  out->append(text, sizeof text);
  return true;
}

void AppendTextLine(const EntryView& entry, bool replace_controls, std::string* out) {
  // The two columns before the name have fixed widths (a size beyond them pushes the name
  // along). The line is formed in place, name and line end too when the name is of the lengths a
  // record holds, and appended at once: a million lines are a million appends, not three million.
  char line[kTimeColumn + 2 + 24 + 2 + 1024 + 1];
  if (!FormatEntryTime(entry, ' ', line)) {
    std::memcpy(line, "unknown            ", kTimeColumn);
  }
  char* const size_at = line + kTimeColumn;
  std::memset(size_at, ' ', 2 + kSizeColumn);
  // A directory has no size of its own, except a catalogued archive, which keeps the archive's.
  char digits[24];
  char* const digits_end = digits + sizeof digits;
  char* first = digits_end;
  if (entry.directory && entry.size == 0) {
    first -= 5;
    std::memcpy(first, "<DIR>", 5);
  } else {
    // Two digits at a time, from the right.
    uint64_t value = entry.size;
    while (value >= 100) {
      first -= 2;
      PutTwo(first, static_cast<int>(value % 100));
      value /= 100;
    }
    if (value >= 10) {
      first -= 2;
      PutTwo(first, static_cast<int>(value));
    } else {
      *--first = static_cast<char>('0' + value);
    }
  }
  const size_t width = static_cast<size_t>(digits_end - first);
  char* end = size_at + 2 + (width < kSizeColumn ? kSizeColumn - width : 0);
  std::memcpy(end, first, width);
  end += width;
  *end++ = ' ';
  *end++ = ' ';
  const size_t name_start = out->size() + static_cast<size_t>(end - line);
  if (entry.name.size() <= 1024) {
    std::memcpy(end, entry.name.data(), entry.name.size());
    end += entry.name.size();
    *end++ = '\n';
    out->append(line, static_cast<size_t>(end - line));
  } else {
    out->append(line, static_cast<size_t>(end - line));
    out->append(entry.name);
    out->push_back('\n');
  }
  if (replace_controls) {
    for (size_t i = name_start; i + 1 < out->size(); ++i) {
      const unsigned char c = static_cast<unsigned char>((*out)[i]);
      if (c < 0x20 || c == 0x7F) (*out)[i] = '?';
    }
  }
}

void AppendJsonString(std::string_view bytes, std::string* out) {
  out->push_back('"');
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      const size_t length = ValidSequenceLength(bytes.substr(i));
      if (length == 0) {
        AppendEscapedByte(c, out);
        ++i;
      } else {
        out->append(bytes.substr(i, length));
        i += length;
      }
      // i has already moved past the byte or sequence, so the increment at the end of the loop
      // must be skipped.
      continue;
    }
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20) {
          AppendEscapedByte(c, out);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out->push_back('"');
}

void AppendJsonMembers(const EntryView& entry, std::string* out) {
  out->append("\"name\":");
  AppendJsonString(entry.name, out);
  out->append(",\"size\":");
  AppendNumber(entry.size, out);
  out->append(",\"time\":");
  const size_t time_start = out->size();
  out->push_back('"');
  if (AppendEntryTime(entry, 'T', out)) {
    out->append("\",\"unix_time\":");
    AppendSigned(entry.unix_time, out);
  } else {
    out->resize(time_start);
    out->append("null,\"unix_time\":null");
  }
  out->append(entry.directory ? ",\"directory\":true" : ",\"directory\":false");
}

void AppendJsonObject(const EntryView& entry, std::string* out) {
  out->push_back('{');
  AppendJsonMembers(entry, out);
  out->push_back('}');
}

void AppendCsvField(std::string_view text, std::string* out) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(text);
    return;
  }
  out->push_back('"');
  for (const char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendCsvColumns(const EntryView& entry, std::string* out) {
  AppendCsvField(entry.name, out);
  out->push_back(',');
  AppendNumber(entry.size, out);
  out->push_back(',');
  const size_t time_start = out->size();
  if (AppendEntryTime(entry, 'T', out)) {
    out->push_back(',');
    AppendSigned(entry.unix_time, out);
  } else {
    out->resize(time_start);
    out->push_back(',');
  }
  out->append(entry.directory ? ",true" : ",false");
}

}  // namespace lumatree::cli
