// Failed system calls of the POSIX side of the platform layer, as a Status.
#ifndef LUMATREE_PLATFORM_POSIX_POSIX_ERROR_H_
#define LUMATREE_PLATFORM_POSIX_POSIX_ERROR_H_

#include <string_view>

#include "platform/status.h"

namespace lumatree::platform {

// "what: path: system text" for errno value error; NotFound for a missing file or folder (ENOENT,
// ENOTDIR), IoError for everything else.
Status PosixError(std::string_view what, std::string_view path, int error);

}  // namespace lumatree::platform

#endif  // LUMATREE_PLATFORM_POSIX_POSIX_ERROR_H_
