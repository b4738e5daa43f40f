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
#include <string_view>

namespace lumatree {

struct LineFields {
  int count = 0;      // fields matched, 0 to 7
  uint64_t size = 0;  // size column; 0 when absent
  int64_t signed_size = 0;  // the same column read as a signed number (for 32-bit records)
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Parses the text from the first TAB after the name (or the empty text when the line has none).
LineFields ParseLineFields(std::string_view rest);

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_LIST_LINE_H_
