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

// Writes the line at p, which has room for it (LineRoom); returns the end.
char* WriteLine(char* p, std::string_view format, std::string_view name_prefix,
                std::string_view name, uint64_t size, uint32_t dos_time) {
  const bool known_time = dos_time != kUnknownDosTime;
  const DosTimeFields t = UnpackDosTime(dos_time);
  const int32_t numbers[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  int conversions = 0;
  const size_t n = format.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = format[i];
    if (c == '\n') break;
    if (!known_time && conversions >= 2) continue;  // no date columns for an unknown time
    if (c != '%') {
      *p++ = c;
      continue;
    }
    // A conversion: %s, %llu, %d or %02d (the only ones the line format uses).
    ++i;
    bool pad = false;
    if (i + 1 < n && format[i] == '0' && format[i + 1] == '2') {
      pad = true;
      i += 2;
    }
    if (i < n && format[i] == 's') {
      std::memcpy(p, name_prefix.data(), name_prefix.size());
      p += name_prefix.size();
      std::memcpy(p, name.data(), name.size());
      p += name.size();
    } else if (i + 2 < n && format[i] == 'l' && format[i + 1] == 'l' && format[i + 2] == 'u') {
      i += 2;
      p = std::to_chars(p, p + 20, size).ptr;
    } else if (conversions >= 2 && conversions < 8) {
      const int32_t value = numbers[conversions - 2];
      if (pad && value >= 0 && value < 10) *p++ = '0';
      p = PutNumber(p, value);
    }
    ++conversions;
  }
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// The most a line can take: the format's own characters, the name for every 's' in it (each "%s"
// has one), at most 20 characters for every other conversion, and the line break.
size_t LineRoom(std::string_view format, size_t name_length) {
  size_t room = format.size() + 2;
  for (const char c : format) {
    if (c == '%') room += 20;
    if (c == 's') room += name_length;
  }
  return room;
}

}  // namespace

void AppendListLine(std::string* out, std::string_view format, std::string_view name_prefix,
                    std::string_view name, uint64_t size, uint32_t dos_time) {
  // A list has a line per entry: the line is put together in one go, not a character at a time
  // with a capacity check each, on the stack when it fits there.
  const size_t room = LineRoom(format, name_prefix.size() + name.size());
  char local[512];
  if (room <= sizeof local) {
    const char* end = WriteLine(local, format, name_prefix, name, size, dos_time);
    out->append(local, static_cast<size_t>(end - local));
    return;
  }
  const size_t start = out->size();
  out->resize(start + room);
  char* const begin = out->data() + start;
  const char* end = WriteLine(begin, format, name_prefix, name, size, dos_time);
  out->resize(start + static_cast<size_t>(end - begin));
}

}  // namespace lumatree
