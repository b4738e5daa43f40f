// Helpers shared by the test suites: temporary folders with real files, and status assertions.
#ifndef LUMATREE_TESTS_SUPPORT_TEST_SUPPORT_H_
#define LUMATREE_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

  // The folder, native form, no trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Writes bytes to a file (creating folders on the way); fails the test on error.
void WriteFile(const std::string& path, std::string_view bytes);
// The bytes of a file; fails the test and returns "" on error.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The folder of samples made by others, or "" (and the reason in *why) when it is not there.
std::string SharedFixturesDir(std::string* why);

// Limits the size of files this process writes, as a full disk would, until the object goes:
// writes past the limit fail (SIGXFSZ is ignored meanwhile).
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

// Runs a shell command; returns its exit status, and its standard output in *out when given.
int RunCommand(const std::string& command, std::string* out = nullptr);

}  // namespace lumatree::testing

#define EXPECT_OK(expr)                                      \
  do {                                                       \
    const ::lumatree::Status _st = (expr);                   \
    EXPECT_TRUE(_st.ok()) << _st.ToString();                 \
  } while (0)
#define ASSERT_OK(expr)                                      \
  do {                                                       \
    const ::lumatree::Status _st = (expr);                   \
    ASSERT_TRUE(_st.ok()) << _st.ToString();                 \
  } while (0)

#endif  // LUMATREE_TESTS_SUPPORT_TEST_SUPPORT_H_
