// Shared by the lister suites: packing one archive through PackFiles and reading the list back as
// full paths, and running the archive tools that make fixtures.
#ifndef LUMATREE_TESTS_LISTERS_LISTER_TEST_UTIL_H_
#define LUMATREE_TESTS_LISTERS_LISTER_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "listfile/pack_driver.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree::testing {

// 2013-09-18 22:49:16 in the tests' zone (CEST): "2013.9.18\t22:49.16" in a list.
inline constexpr int64_t kMtime = 1379537356;
inline constexpr char kMtimeColumns[] = "2013.9.18\t22:49.16";

// Skips the test, naming the Debian package, when a tool that makes its fixtures is missing.
#define LUMATREE_REQUIRE_TOOL(tool, package)                                              \
  do {                                                                                    \
    LUMATREE_SKIP_ON_WINDOWS(std::string("its fixtures are made by ") + (tool));          \
    if (!::lumatree::testing::HaveTool(tool)) {                                           \
      GTEST_SKIP() << "'" << (tool) << "' is not installed (Debian package " << (package) \
                   << "); the fixtures of this test are made with it";                    \
    }                                                                                     \
  } while (0)

// Runs a shell command in dir; fails the test (and returns false) when it does not succeed.
inline bool Shell(const std::string& dir, const std::string& command) {
  std::string out;
  const int status = RunCommand("cd " + ShellQuote(dir) + " && { " + command + " ; } 2>&1", &out);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return status == 0;
}

// A list's entry lines as "full path\tsize\tdate\ttime", sorted: a directory line names its full
// path and the file lines after it are below it. The source path line is left out.
inline std::vector<std::string> FullPathLines(std::string_view list) {
  std::vector<std::string> lines;
  std::string directory;
  bool first = true;
  while (!list.empty()) {
    size_t end = list.find("\r\n");
    if (end == std::string_view::npos) end = list.size();
    const std::string_view line = list.substr(0, end);
    list.remove_prefix(std::min(list.size(), end + 2));
    if (first) {
      first = false;
      continue;  // the source path line
    }
    const std::string_view name = line.substr(0, line.find('\t'));
    if (!name.empty() && name.back() == '\\') {
      directory = std::string(name);
      lines.emplace_back(line);
    } else {
      lines.push_back(directory + std::string(line));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Packs archives (names relative to its folder) into a new list through PackFiles, as the host
// does, and reads the list back.
class ListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Settings.SettingsPath = platform::CorePath(dir_.File("Lumatree.ini"));
    state_.ProcessDataCallback = [this](const char* name, int) {
      if (name == nullptr) ++entries_reported_;
      return cancel_after_entries_ >= 0 && entries_reported_ > cancel_after_entries_ ? 0 : 1;
    };
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  // The list's full-path lines after packing names; result_ holds PackFiles' result.
  std::vector<std::string> Pack(const std::vector<std::string>& names,
                                const ListerTable& listers = DefaultListers()) {
    const std::string list = dir_.File("list.lst");
    std::remove(list.c_str());
    entries_reported_ = 0;
    result_ = PackFiles(state_, platform::CorePath(list), nullptr, platform::CorePath(dir_.path()),
                        names, listers);
    if (result_ != 0) return {};
    return FullPathLines(ReadFile(list));
  }
  std::vector<std::string> Pack(const std::string& name,
                                const ListerTable& listers = DefaultListers()) {
    return Pack(std::vector<std::string>{name}, listers);
  }

  // Sets a file's modification time (seconds since 1970).
  void SetTime(const std::string& name, int64_t time) {
    ASSERT_OK(platform::SetFileTime(platform::CorePath(dir_.File(name)), time));
  }
  // The archive's own line: a directory carrying the file's size and kMtime.
  std::string ArchiveLine(const std::string& name, uint64_t size) const {
    return name + "\\\t" + std::to_string(size) + "\t" + kMtimeColumns;
  }

  TempDir dir_;
  ModuleState state_;
  int result_ = -1;
  int entries_reported_ = 0;
  int cancel_after_entries_ = -1;
};

// A line of the list for an entry with kMtime.
inline std::string Line(const std::string& path, uint64_t size) {
  return path + "\t" + std::to_string(size) + "\t" + kMtimeColumns;
}

}  // namespace lumatree::testing

#endif  // LUMATREE_TESTS_LISTERS_LISTER_TEST_UTIL_H_
