// What a host passes in and expects back, settled once at the export boundary.
//
// The core speaks the Windows host's language everywhere: backslash paths, DOS time words, DOS
// attributes. On Windows the boundary passes everything through (host/win32/). On Linux the hosts
// use '/' paths (directories ending in '/'), Unix times and Unix modes, and pack their records.
#ifndef LUMATREE_HOST_HOST_CONVENTIONS_H_
#define LUMATREE_HOST_HOST_CONVENTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "lumatree/packer_api.h"

namespace lumatree {

// The Windows host sets the time of an extracted file itself; the Linux hosts do not, so there the
// module does.
#if defined(_WIN32)
inline constexpr bool kHostSetsExtractedFileTime = true;
#else
inline constexpr bool kHostSetsExtractedFileTime = false;
#endif

// A path or name from the host, in the core's form.
std::string PathFromHost(std::string_view host_path);
// The same into *core_path, whose buffer is reused: a host's list of a million names is read one
// name at a time.
void PathFromHost(std::string_view host_path, std::string* core_path);
// Rewrites a name in place into the host's form.
void NameToHost(char* name);
// A core path (NUL-terminated result in buffer, at most capacity - 1 characters) for the host.
void PathToHost(std::string_view core_path, char* buffer, size_t capacity);

// Turns a record that the core filled into the host's conventions.
void HeaderToHost(HeaderRecordEx* header);
void HeaderToHost(HeaderRecord* header);

// A DOS time word as seconds since 1970, reading the word as local time; -1 stays -1 (unknown).
// Clamped to the 32-bit range of the record.
int32_t DosTimeToUnixTime(uint32_t dos_time);

}  // namespace lumatree

#endif  // LUMATREE_HOST_HOST_CONVENTIONS_H_
