#include "listfile/list_line.h"

#include <charconv>

#include "platform/dos_time.h"

namespace lumatree {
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
