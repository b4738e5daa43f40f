// <windows.h> for the Win32 side of the platform layer, without the ANSI/wide macros whose names
// the platform header uses for functions of its own (CreateDirectory, MessageBox, ...).
#ifndef LUMATREE_PLATFORM_WIN32_WINDOWS_API_H_
#define LUMATREE_PLATFORM_WIN32_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/windows_macros.h"  // after <windows.h>, whose macros it takes back

namespace lumatree::platform {

// The system's text for an error code (GetLastError), without the trailing line break.
std::string WindowsErrorText(DWORD error);

// A failed call as a Status: "what: path: system text"; NotFound for a missing file or folder.
Status WindowsError(std::string_view what, std::string_view path, DWORD error);

// Seconds since 1970 (UTC) to a FILETIME and back.
FILETIME FileTimeOfUnixTime(int64_t unix_time);
int64_t UnixTimeOfFileTime(const FILETIME& file_time);

}  // namespace lumatree::platform

#endif  // LUMATREE_PLATFORM_WIN32_WINDOWS_API_H_
