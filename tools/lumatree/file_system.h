// The few file-system steps the host takes itself: finding its own directory, joining paths and
// creating directories (the module copies files; directories are the host's job).
#ifndef LUMATREE_TOOLS_LUMATREE_FILE_SYSTEM_H_
#define LUMATREE_TOOLS_LUMATREE_FILE_SYSTEM_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "outcome.h"

#if defined(_WIN32) && !defined(O_CLOEXEC)
// Windows' name for a descriptor that child processes do not inherit.
#define O_CLOEXEC O_NOINHERIT
#endif
#if !defined(O_BINARY)
// Only Windows tells text from bytes when it opens a file.
#define O_BINARY 0
#endif

namespace lumatree::cli {

// The directory holding the running binary, or "" when it cannot be read.
std::string DirectoryOfRunningBinary();

// Paths here use '/' on every system. On Windows an absolute path starts with a drive ("C:/") or
// is a network path ("//server/share/"); '\' in what the user typed is read as '/'.
// The length of path's root: 1 for "/", 3 for "C:/", the whole "//server/share/" prefix; 0 for a
// relative path.
size_t RootLength(std::string_view path);
// path with every system separator turned into '/' (a copy of path except on Windows).
std::string WithSlashes(std::string_view path);

// dir + "/" + name, without doubling a slash that dir already ends in.
std::string JoinPath(std::string_view dir, std::string_view name);

// What comes before the last '/' of path (a trailing '/' ignored), a root staying whole; "" when
// there is none.
std::string ParentOf(std::string_view path);

// True when path names a regular file (links followed).
bool IsFile(const std::string& path);

// path made absolute, with symbolic links (on POSIX), "." and ".." resolved, in the '/' form above;
// "" when there is no such file.
std::string CanonicalPath(const std::string& path);

// mkdir -p. Fails with "cannot create directory PATH: reason".
Outcome MakeDirectories(const std::string& path);

// Sets the modification (and access) time of path to unix_time; errors are ignored, as the time
// of a directory is a courtesy.
void SetModificationTime(const std::string& path, int64_t unix_time);

// Windows modules leave the time of an extracted file to the host, as Windows file managers set
// it; Linux modules set it themselves.
#if defined(_WIN32)
inline constexpr bool kHostSetsExtractedFileTime = true;
#else
inline constexpr bool kHostSetsExtractedFileTime = false;
#endif

// Windows modules name files with '\' (the names they report in progress and in headers); the
// names here use '/'.
#if defined(_WIN32)
inline constexpr bool kModuleNamesUseBackslashes = true;
#else
inline constexpr bool kModuleNamesUseBackslashes = false;
#endif

// Why the last call failed, from errno, for messages.
std::string LastErrorText();

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_FILE_SYSTEM_H_
