// `lumatree pack` of a folder holding archives, against the real module: each archive is a
// directory line with the archive file's size and date, with its contents below it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

// Builds a small source tree, archives it four ways with the system's own tools, packs the folder
// of archives and compares the whole list file with lines put together in the test. One fixed time
// goes on the sources before archiving, so that the archives record it, and on the archives
// afterwards, so that every expected line carries the same date and time.
constexpr time_t kSep18 = 1379537356;  // 2013.9.18 22:49.16 in the test zone

// A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs on.
void SetTime(const std::string& path, time_t time) {
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(ArchivesTest, PackListsTheContentsOfZipTarGzipAndBzip2Archives) {
  for (const char* tool : {"zip", "tar", "gzip", "bzip2"}) {
    if (RunCommand(std::string("command -v ") + tool + " >/dev/null") != 0) {
      GTEST_SKIP() << "'" << tool
                   << "' is not installed; the archives of this test are made with it";
    }
  }
  TempDir dir;
  WriteFile(dir.File("content/src/hello.txt"), "hello");
  WriteFile(dir.File("content/src/sub/x.txt"), "x");
  // Stamping has to follow both writes, because creating an entry in a folder renews that folder's
  // modification time.
  for (const char* name :
       {"content/src/hello.txt", "content/src/sub/x.txt", "content/src/sub", "content/src"}) {
    SetTime(dir.File(name), kSep18);
  }
  std::filesystem::create_directories(dir.File("arch"));
  // zip stores local times: it runs in the test zone too.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.File("content")) + " && TZ=" + ShellQuote(kTestZone) +
                       " zip -qr ../arch/a.zip src && tar -cf ../arch/a.tar src &&"
                       " tar -czf ../arch/a.tar.gz src && tar -cjf ../arch/a.tar.bz2 src"),
            0);
  // Creating the archives renewed the time of arch as well, so it is stamped along with them.
  for (const char* name : {"arch/a.zip", "arch/a.tar", "arch/a.tar.gz", "arch/a.tar.bz2", "arch"}) {
    SetTime(dir.File(name), kSep18);
  }

  const std::string list = dir.File("catalogue.lst");
  const RunResult run =
      RunLumatree(dir, "pack " + ShellQuote(list) + " -C " + ShellQuote(dir.path()) + " arch");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("(4 archives listed)"), std::string::npos) << run.err;
  const auto size = [&dir](const std::string& name) {
    return std::to_string(std::filesystem::file_size(dir.File("arch/" + name)));
  };
  // Directory lines carry the path from arch down, while a file line has only its name and belongs
  // to the directory line above it. An archive's line ends in a backslash like a directory's but
  // keeps the file's size instead of 0.
  std::vector<std::string> lines = {"arch\\\t0\t2013.9.18\t22:49.16"};
  for (const std::string name : {"a.tar", "a.tar.bz2", "a.tar.gz", "a.zip"}) {
    const std::string archive = "arch\\" + name + "\\";
    lines.push_back(archive + "\t" + size(name) + "\t2013.9.18\t22:49.16");
    lines.push_back(archive + "src\\\t0\t2013.9.18\t22:49.16");
    lines.push_back("hello.txt\t5\t2013.9.18\t22:49.16");
    lines.push_back(archive + "src\\sub\\\t0\t2013.9.18\t22:49.16");
    lines.push_back("x.txt\t1\t2013.9.18\t22:49.16");
  }
  EXPECT_EQ(ReadFile(list), ListText(dir.path(), lines));
}

}  // namespace
}  // namespace lumatree::testing
