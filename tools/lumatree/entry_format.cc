#include "entry_format.h"

#include <time.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace lumatree::cli {
namespace {

// Wide enough for every size up to 99 TB to line up; larger ones push the name along.
constexpr size_t kSizeColumn = 14;
// "YYYY-MM-DD HH:MM:SS"
constexpr size_t kTimeColumn = 19;

void AppendNumber(uint64_t value, std::string* out) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, result.ptr);
}

void AppendSigned(int64_t value, std::string* out) {
  if (value < 0) out->push_back('-');
  AppendNumber(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), out);
}

void AppendPadded(std::string_view text, size_t width, bool right, std::string* out) {
  const size_t pad = text.size() < width ? width - text.size() : 0;
  if (right) out->append(pad, ' ');
  out->append(text);
  if (!right) out->append(pad, ' ');
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not).
size_t ValidSequenceLength(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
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

bool LocalFieldsNow(int64_t unix_time, struct tm* local) {
  const time_t when = static_cast<time_t>(unix_time);
#if defined(_WIN32)
  return localtime_s(local, &when) == 0;
#else
  return localtime_r(&when, local) != nullptr;
#endif
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back (H. Hinnant's
// algorithms).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void CivilFromDays(int64_t days, struct tm* out) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out->tm_year = static_cast<int>(year_of_era + era * 400 + (month <= 2)) - 1900;
  out->tm_mon = month - 1;
  out->tm_mday = day;
}

// The zone's offset from UTC at unix_time, in seconds, from the local fields the system gives.
bool OffsetAt(int64_t unix_time, int64_t* offset) {
  struct tm local;
  if (!LocalFieldsNow(unix_time, &local)) return false;
  const int64_t as_utc =
      DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  *offset = as_utc - unix_time;
  return true;
}

// The zone is looked up on every conversion, which was most of the time of printing a list. A
// zone's offset changes a few times a year at most, so it is kept per day (UTC): when the offset
// is the same at both ends of a day, every time within it is that offset away from UTC, and
// the local fields follow by arithmetic. Days with a clock change take the system's conversion.
struct DayOffsets {
  struct Slot {
    int64_t day = INT64_MIN;
    bool uniform = false;
    int64_t offset = 0;
  };
  std::array<Slot, 4096> slots;
};

bool LocalFields(int64_t unix_time, struct tm* local) {
  thread_local DayOffsets days;
  const int64_t day = (unix_time >= 0 ? unix_time : unix_time - 86399) / 86400;
  DayOffsets::Slot& slot = days.slots[static_cast<uint64_t>(day) % days.slots.size()];
  if (slot.day != day) {
    int64_t at_end;
    slot.day = day;
    slot.uniform = OffsetAt(day * 86400, &slot.offset) && OffsetAt(day * 86400 + 86399, &at_end) &&
                   at_end == slot.offset;
  }
  if (!slot.uniform) return LocalFieldsNow(unix_time, local);
  const int64_t shifted = unix_time + slot.offset;
  const int64_t local_day = (shifted >= 0 ? shifted : shifted - 86399) / 86400;
  const int64_t within = shifted - local_day * 86400;
  *local = {};
  CivilFromDays(local_day, local);
  local->tm_hour = static_cast<int>(within / 3600);
  local->tm_min = static_cast<int>(within / 60 % 60);
  local->tm_sec = static_cast<int>(within % 60);
  return true;
}

}  // namespace

bool AppendLocalTime(int64_t unix_time, char separator, std::string* out) {
  struct tm local;
  if (!LocalFields(unix_time, &local)) return false;
  const int year = local.tm_year + 1900;
  if (year < 0 || year > 9999) return false;
  // Written by hand: snprintf was a third of the time of a million-line listing.
  char text[] = "YYYY-MM-DD HH:MM:SS";
  const auto two = [&text](size_t at, int value) {
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
  };
  two(0, year / 100);
  two(2, year % 100);
  two(5, local.tm_mon + 1);
  two(8, local.tm_mday);
  text[10] = separator;
  two(11, local.tm_hour);
  two(14, local.tm_min);
  two(17, local.tm_sec);
  out->append(text, sizeof text - 1);
  return true;
}

void AppendTextLine(const EntryView& entry, bool replace_controls, std::string* out) {
  const size_t start = out->size();
  if (entry.unix_time == kUnknownTime || !AppendLocalTime(entry.unix_time, ' ', out)) {
    out->resize(start);
    out->append("unknown");
  }
  out->append(start + kTimeColumn - std::min(out->size(), start + kTimeColumn), ' ');
  out->append("  ");

  // A directory has no size of its own, except a catalogued archive, which keeps the archive's.
  if (entry.directory && entry.size == 0) {
    AppendPadded("<DIR>", kSizeColumn, true, out);
  } else {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, entry.size);
    AppendPadded(std::string_view(digits, static_cast<size_t>(result.ptr - digits)), kSizeColumn,
                 true, out);
  }
  out->append("  ");

  const size_t name_start = out->size();
  out->append(entry.name);
  if (replace_controls) {
    for (size_t i = name_start; i < out->size(); ++i) {
      const unsigned char c = static_cast<unsigned char>((*out)[i]);
      if (c < 0x20 || c == 0x7F) (*out)[i] = '?';
    }
  }
  out->push_back('\n');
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
  if (entry.unix_time != kUnknownTime && AppendLocalTime(entry.unix_time, 'T', out)) {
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
  if (entry.unix_time != kUnknownTime && AppendLocalTime(entry.unix_time, 'T', out)) {
    out->push_back(',');
    AppendSigned(entry.unix_time, out);
  } else {
    out->resize(time_start);
    out->push_back(',');
  }
  out->append(entry.directory ? ",true" : ",false");
}

}  // namespace lumatree::cli
