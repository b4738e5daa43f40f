#include "listfile/list_line.h"

#include <charconv>
#include <cstring>

#include "platform/dos_time.h"

namespace lumatree {
namespace {

// The digits of a number at p; returns the end. Dates and times are one or two digits but for the
// year, which is four: the common cases skip the general conversion.
char* PutNumber(char* p, int32_t value) {
  if (value >= 0 && value < 100) {
    if (value >= 10) *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
  }
  if (value >= 1000 && value < 10000) {
    p[0] = static_cast<char>('0' + value / 1000);
    p[1] = static_cast<char>('0' + value / 100 % 10);
    p[2] = static_cast<char>('0' + value / 10 % 10);
    p[3] = static_cast<char>('0' + value % 10);
    return p + 4;
  }
  return std::to_chars(p, p + 11, value).ptr;
}

// Writes the line into [p, end) and returns where it ends, or null when it does not fit. The
// format's characters not read yet and the line break always fit (end - p is at least their
// number plus 2: true at the start, and kept by every step); each conversion checks that what it
// writes fits in front of them. Needs format.size() + 2 <= end - p.
char* WriteLine(char* p, char* end, std::string_view format, std::string_view name_prefix,
                std::string_view name, uint64_t size, uint32_t dos_time) {
  const bool known_time = dos_time != kUnknownDosTime;
  const DosTimeFields t = UnpackDosTime(dos_time);
  const int32_t numbers[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  const size_t name_length = name_prefix.size() + name.size();
  const char* f = format.data();
  const char* const f_end = f + format.size();
  // Whether a conversion may write n characters.
  const auto fits = [&](size_t n) {
    return static_cast<size_t>(end - p) >= n + static_cast<size_t>(f_end - f) + 2;
  };
  int conversions = 0;
  while (f < f_end) {
    const char c = *f++;
    if (c != '%') {
      if (c == '\n') break;
      *p++ = c;
      continue;
    }
    // A conversion: %s, %llu, %d or %02d (the only ones the line format uses). The character
    // after the '%' (or after "02") ends it, whatever it is.
    bool pad = false;
    if (f_end - f >= 2 && f[0] == '0' && f[1] == '2') {
      pad = true;
      f += 2;
    }
    if (f < f_end && *f == 's') {
      if (!fits(name_length)) return nullptr;
      std::memcpy(p, name_prefix.data(), name_prefix.size());
      p += name_prefix.size();
      std::memcpy(p, name.data(), name.size());
      p += name.size();
    } else if (f_end - f >= 3 && f[0] == 'l' && f[1] == 'l' && f[2] == 'u') {
      f += 2;
      if (!fits(20)) return nullptr;
      p = std::to_chars(p, p + 20, size).ptr;
    } else if (conversions >= 2 && conversions < 8) {
      if (!fits(12)) return nullptr;
      const int32_t value = numbers[conversions - 2];
      if (pad && value >= 0 && value < 10) *p++ = '0';
      p = PutNumber(p, value);
    }
    ++f;
    ++conversions;
    // An unknown time prints no date columns: nothing after the size.
    if (!known_time && conversions >= 2) break;
  }
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

}  // namespace

void AppendListLine(std::string* out, std::string_view format, std::string_view name_prefix,
                    std::string_view name, uint64_t size, uint32_t dos_time) {
  // A list has a line per entry: the line is put together in one go, not a character at a time
  // with a capacity check each, on the stack when it fits there.
  char local[512];
  if (format.size() + 2 <= sizeof local) {
    const char* end =
        WriteLine(local, local + sizeof local, format, name_prefix, name, size, dos_time);
    if (end != nullptr) {
      out->append(local, static_cast<size_t>(end - local));
      return;
    }
  }
  // The most a line can take: the format's own characters and the line break, the name for every
  // 's' in the format (each "%s" has one), and 20 characters for every conversion.
  size_t room = format.size() + 2;
  for (const char c : format) {
    if (c == '%') room += 20;
    if (c == 's') room += name_prefix.size() + name.size();
  }
  const size_t start = out->size();
  out->resize(start + room);
  char* const begin = out->data() + start;
  const char* end = WriteLine(begin, begin + room, format, name_prefix, name, size, dos_time);
  out->resize(start + static_cast<size_t>(end - begin));
}

}  // namespace lumatree
