// Reading the columns of one list line.
//
// After the name, a line holds up to seven fields: size TAB year.month.day TAB hour:minute.second.
// They are matched the way the C library's formatted input matches the pattern
// "%llu\t%d.%d.%d\t%d:%d.%d": white space before a number is skipped, a TAB in the pattern matches
// any run of white space, '.' and ':' must match exactly, and matching stops at the first field
// that does not match. List files written by hand or by older tools rely on exactly this leniency.
#ifndef LUMATREE_LISTFILE_LIST_LINE_H_
#define LUMATREE_LISTFILE_LIST_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace lumatree {

struct LineFields {
  int count = 0;            // fields matched, 0 to 7
  uint64_t size = 0;        // size column; 0 when absent
  int64_t signed_size = 0;  // the same column read as a signed number (for 32-bit records)
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Parses the text from the first TAB after the name (or the empty text when the line has none).
LineFields ParseLineFields(std::string_view rest);

// Appends one list line to out, printed through format (the settings' line format: "%s", "%llu",
// "%d" and "%02d" conversions and literal text) with the name name_prefix + name, the size, and
// the date and time of the DOS time word. The line ends in "\r\n". An unknown time (all bits
// set) prints the name and size columns only, so that reading the line back gives no time again.
void AppendListLine(std::string* out, std::string_view format, std::string_view name_prefix,
                    std::string_view name, uint64_t size, uint32_t dos_time);

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_LIST_LINE_H_
