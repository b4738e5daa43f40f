// How `list` prints an entry: a line for people, a JSON object or a CSV row for programs.
//
//   2013-09-18 22:49:16             5  sub/a.txt
//   2013-09-01 10:05:00         <DIR>  sub/
//   unknown                         0  notes.txt
//
//   {"name":"sub/a.txt","size":5,"time":"2013-09-18T22:49:16","unix_time":1379537356,
//    "directory":false}
//
//   name,size,time,unix_time,directory
//   sub/a.txt,5,2013-09-18T22:49:16,1379537356,false
//
// Times are local. Names are bytes (UTF-8 normally): JSON gets every byte that is not part of
// valid UTF-8 as \u00XX, so that the output is valid JSON whatever the list holds.
#ifndef LUMATREE_TOOLS_LUMATREE_ENTRY_FORMAT_H_
#define LUMATREE_TOOLS_LUMATREE_ENTRY_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "list_session.h"
#include "lumatree/list_format.h"

namespace lumatree::cli {

// What is printed of an entry; the name is not owned.
struct EntryView {
  std::string_view name;  // '/' between parts; a directory's name ends in '/'
  uint64_t size = 0;
  int64_t unix_time = kUnknownTime;
  bool directory = false;
  // When set, the local time unix_time shows, in the time word's fields (no conversion needed).
  const DosTimeFields* shown = nullptr;
};

inline EntryView ViewOf(const Entry& entry) {
  return EntryView{entry.name, entry.size, entry.unix_time, entry.directory};
}

// Appends the line for people, with its '\n'. With replace_controls, control characters in the
// name become '?' (for a terminal, where they would move the cursor or change colours).
void AppendTextLine(const EntryView& entry, bool replace_controls, std::string* out);

// Appends the members of the entry's JSON object, without the braces:
// "name":...,"size":...,"time":...,"unix_time":...,"directory":...
void AppendJsonMembers(const EntryView& entry, std::string* out);
// Appends one JSON object, without a separator or line end.
void AppendJsonObject(const EntryView& entry, std::string* out);

// CSV as RFC 4180 has it: rows end in CR LF, and a field holding a comma, a quote or a line break
// is quoted, its quotes doubled. The header names the columns of AppendCsvColumns.
inline constexpr std::string_view kCsvHeader = "name,size,time,unix_time,directory";
// Appends the entry's five fields, comma-separated, without a row end.
void AppendCsvColumns(const EntryView& entry, std::string* out);
void AppendCsvField(std::string_view text, std::string* out);
inline constexpr std::string_view kCsvRowEnd = "\r\n";

// Appends bytes as a quoted JSON string.
void AppendJsonString(std::string_view bytes, std::string* out);

// Appends the local time as "YYYY-MM-DD HH:MM:SS", with separator between date and time. False
// (and nothing appended) when the time cannot be converted.
bool AppendLocalTime(int64_t unix_time, char separator, std::string* out);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_ENTRY_FORMAT_H_
