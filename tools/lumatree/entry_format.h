// How `list` prints an entry: a line for people, or a JSON object for programs.
//
//   2013-09-18 22:49:16             5  sub/a.txt
//   2013-09-01 10:05:00         <DIR>  sub/
//   unknown                         0  notes.txt
//
//   {"name":"sub/a.txt","size":5,"time":"2013-09-18T22:49:16","unix_time":1379537356,
//    "directory":false}
//
// Times are local. Names are bytes (UTF-8 normally): JSON gets every byte that is not part of
// valid UTF-8 as \u00XX, so that the output is valid JSON whatever the list holds.
#ifndef LUMATREE_TOOLS_LUMATREE_ENTRY_FORMAT_H_
#define LUMATREE_TOOLS_LUMATREE_ENTRY_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "list_session.h"

namespace lumatree::cli {

// Appends the line for people, with its '\n'. With replace_controls, control characters in the
// name become '?' (for a terminal, where they would move the cursor or change colours).
void AppendTextLine(const Entry& entry, bool replace_controls, std::string* out);

// Appends one JSON object, without a separator or line end.
void AppendJsonObject(const Entry& entry, std::string* out);

// Appends bytes as a quoted JSON string.
void AppendJsonString(std::string_view bytes, std::string* out);

// Appends the local time as "YYYY-MM-DD HH:MM:SS", with separator between date and time. False
// (and nothing appended) when the time cannot be converted.
bool AppendLocalTime(int64_t unix_time, char separator, std::string* out);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_ENTRY_FORMAT_H_
