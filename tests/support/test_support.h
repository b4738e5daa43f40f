// Helpers shared by the test suites: temporary folders with real files, and status assertions.
#ifndef LUMATREE_TESTS_SUPPORT_TEST_SUPPORT_H_
#define LUMATREE_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace lumatree::testing {

// A fresh folder under the system's temporary directory, removed with everything in it when the
// object goes (kept when the environment variable LUMATREE_KEEP_TEMP is set).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, native form, no trailing separator.
  const std::string& path() const { return path_; }
  // path() + "/" + name ('\\' on Windows).
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Writes bytes to a file (creating folders on the way); fails the test on error.
void WriteFile(const std::string& path, std::string_view bytes);
// The bytes of a file; fails the test and returns "" on error.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A name as the module reports it: UTF-8 text in the system's ANSI code page (the same bytes on
// Linux, where ANSI is UTF-8; on Windows what the code page lacks becomes '?').
std::string Ansi(std::string_view utf8);

// The folder of samples made by others, or "" (and the reason in *why) when it is not there.
std::string SharedFixturesDir(std::string* why);

// Puts the file target under a second name: a symbolic link on POSIX, a copy on Windows (where
// making links needs a privilege). False on failure.
bool LinkFile(const std::string& target, const std::string& link);

// Whether a folder without write permission stops this process from creating files in it: not for
// root, and not on Windows, where a folder's read-only attribute does not stop new files.
bool PermissionsStopWrites();

// Whether FileSizeLimit works here: POSIX has a per-process limit, Windows none.
bool HaveFileSizeLimit();

// Limits the size of files this process writes, as a full disk would, until the object goes:
// writes past the limit fail (SIGXFSZ is ignored meanwhile). Only where HaveFileSizeLimit().
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long saved_soft_limit_;
  void (*saved_handler_)(int);
};

#ifndef _WIN32
// A file below root whose folder's path is folder_length characters long (root + '/' + the
// folders) and whose own name is leaf_length characters: paths longer than the system takes in
// one piece (PATH_MAX) are made this way, each folder relative to the one before. Made folder by
// folder, and removed so when the object goes (a recursive removal by path cannot reach it).
class DeepFile {
 public:
  DeepFile(const std::string& root, size_t folder_length, size_t leaf_length);
  ~DeepFile();
  DeepFile(const DeepFile&) = delete;
  DeepFile& operator=(const DeepFile&) = delete;

  // The folders from root down, one name each.
  const std::vector<std::string>& folders() const { return folders_; }
  const std::string& leaf() const { return leaf_; }

 private:
  std::string root_;
  std::vector<std::string> folders_;
  std::string leaf_;
};
#endif

// Runs a shell command; returns its exit status, and its standard output in *out when given.
// The Windows build runs none (-1): its tests skip what needs Linux programs.
int RunCommand(const std::string& command, std::string* out = nullptr);
// text quoted for /bin/sh.
std::string ShellQuote(std::string_view text);
// Whether a program is on the PATH (never in the Windows build).
bool HaveTool(const std::string& tool);

// Runs the test tool seam_prompt with args on a pseudo-terminal (script(1)), typing keys (a
// printf(1) format) into it, and returns what it printed.
std::string SeamPromptOnTerminal(const std::string& args, const std::string& keys);
// Runs seam_prompt with args without a controlling terminal; returns what it printed.
std::string SeamPromptWithoutTerminal(const std::string& args);

}  // namespace lumatree::testing

// Skips the test in the Windows build, saying why; nothing elsewhere.
#ifdef _WIN32
#define LUMATREE_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not in the Windows build: " << (why)
#else
#define LUMATREE_SKIP_ON_WINDOWS(why) \
  do {                                \
  } while (0)
#endif

#ifdef _WIN32
// The few POSIX calls the suites make, in the C run-time's Windows names.
#include <stdlib.h>
inline int setenv(const char* name, const char* value, int /*overwrite*/) {
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) {
  return _putenv_s(name, "");
}
inline time_t timegm(struct tm* fields) {
  return _mkgmtime(fields);
}
inline struct tm* localtime_r(const time_t* t, struct tm* out) {
  return localtime_s(out, t) == 0 ? out : nullptr;
}
#endif

#define EXPECT_OK(expr)                      \
  do {                                       \
    const ::lumatree::Status _st = (expr);   \
    EXPECT_TRUE(_st.ok()) << _st.ToString(); \
  } while (0)
#define ASSERT_OK(expr)                      \
  do {                                       \
    const ::lumatree::Status _st = (expr);   \
    ASSERT_TRUE(_st.ok()) << _st.ToString(); \
  } while (0)

#endif  // LUMATREE_TESTS_SUPPORT_TEST_SUPPORT_H_
