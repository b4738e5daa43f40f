// Reading and writing the columns of one list line. How the columns read is the list format's
// own (lumatree/list_format.h); how they are written follows the settings' line format.
#ifndef LUMATREE_LISTFILE_LIST_LINE_H_
#define LUMATREE_LISTFILE_LIST_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "lumatree/list_format.h"

namespace lumatree {

// Appends one list line to out, printed through format (the settings' line format: "%s", "%llu",
// "%d" and "%02d" conversions and literal text) with the name name_prefix + name, the size, and
// the date and time of the DOS time word. The line ends in "\r\n". An unknown time (all bits
// set) prints the name and size columns only, so that reading the line back gives no time again.
void AppendListLine(std::string* out, std::string_view format, std::string_view name_prefix,
                    std::string_view name, uint64_t size, uint32_t dos_time);

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_LIST_LINE_H_
