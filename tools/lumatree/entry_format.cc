#include "entry_format.h"

#include <time.h>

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

// The zone is looked up on every conversion, which was most of the time of printing a list; the
// entries of a list share few hours, so the last hour converted is kept. Its minutes and seconds
// follow from the time itself when the zone's offset is a whole number of hours all through it
// (not in the hour of a clock change, nor in zones half an hour off).
struct LocalHour {
  int64_t start = INT64_MIN;
  bool converted = false;
  bool uniform = false;
  struct tm fields = {};
};

bool LocalFields(int64_t unix_time, struct tm* local) {
  thread_local LocalHour hour;
  const int64_t start = unix_time - ((unix_time % 3600) + 3600) % 3600;
  if (start != hour.start) {
    hour.start = start;
    hour.converted = LocalFieldsNow(start, &hour.fields);
    struct tm last;
    hour.uniform = hour.converted && hour.fields.tm_min == 0 && hour.fields.tm_sec == 0 &&
                   LocalFieldsNow(start + 3599, &last) && last.tm_hour == hour.fields.tm_hour &&
                   last.tm_yday == hour.fields.tm_yday && last.tm_year == hour.fields.tm_year &&
                   last.tm_min == 59 && last.tm_sec == 59;
  }
  if (!hour.uniform) return LocalFieldsNow(unix_time, local);
  *local = hour.fields;
  const int within = static_cast<int>(unix_time - start);
  local->tm_min = within / 60;
  local->tm_sec = within % 60;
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
