// The few file-system steps the host takes itself: finding its own directory, joining paths and
// creating directories (the module copies files; directories are the host's job).
#ifndef LUMATREE_TOOLS_LUMATREE_FILE_SYSTEM_H_
#define LUMATREE_TOOLS_LUMATREE_FILE_SYSTEM_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "outcome.h"

namespace lumatree::cli {

// The directory holding the running binary (from /proc/self/exe), or "" when it cannot be read.
std::string DirectoryOfRunningBinary();

// dir + "/" + name, without doubling a slash that dir already ends in.
std::string JoinPath(std::string_view dir, std::string_view name);

// What comes before the last '/' of path (a trailing '/' ignored); "" when there is none.
std::string ParentOf(std::string_view path);

// mkdir -p. Fails with "cannot create directory PATH: reason".
Outcome MakeDirectories(const std::string& path);

// Sets the modification (and access) time of path to unix_time; errors are ignored, as the time
// of a directory is a courtesy.
void SetModificationTime(const std::string& path, int64_t unix_time);

// Why the last call failed, from errno, for messages.
std::string LastErrorText();

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_FILE_SYSTEM_H_
