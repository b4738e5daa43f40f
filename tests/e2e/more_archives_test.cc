// `lumatree pack` of a folder holding a RAR, an ARJ and a CAB archive, against the real module:
// each archive is a directory line with its contents below it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"
#include "listers/lister_test_util.h"

namespace lumatree::testing {
namespace {

// The test makes an ARJ and a CAB archive from a small tree, adds a sample RAR, packs their folder
// into a list and looks for the expected lines in it. File times are pinned to this one value so
// that whole lines can be compared, and its even number of seconds survives the two-second steps
// of DOS times. The test is skipped when a tool or the samples are absent.
constexpr time_t kSep18 = 1379537356;  // 2013.9.18 22:49.16 in the test zone

// Sets access and modification time alike, on a link itself rather than its target. A failed
// ASSERT leaves only this helper; the calling test runs on, already marked as failed.
void SetTime(const std::string& path, time_t time) {
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Matching the start of a line lets an expectation stop early, as the RAR ones do after the
// minutes.
bool Has(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&start](const std::string& line) { return line.starts_with(start); });
}

TEST(MoreArchivesTest, PackListsTheContentsOfRarArjAndCabArchives) {
  for (const char* tool : {"arj", "gcab"}) {
    if (RunCommand(std::string("command -v ") + tool + " >/dev/null") != 0) {
      GTEST_SKIP() << "'" << tool << "' is not installed (Debian package " << tool
                   << "); the archives of this test are made with it";
    }
  }
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << "the RAR archive of this test is a shared sample: " << why;

  TempDir dir;
  WriteFile(dir.File("content/src/hello.txt"), "hello");
  WriteFile(dir.File("content/src/sub/x.txt"), "x");
  // The times are set only once all files exist, because creating an entry changes the
  // modification time of its folder.
  for (const char* name :
       {"content/src/hello.txt", "content/src/sub/x.txt", "content/src/sub", "content/src"}) {
    SetTime(dir.File(name), kSep18);
  }
  std::filesystem::create_directories(dir.File("arch"));
  std::filesystem::copy_file(samples + "/rar/rar4_windows_dirs.rar", dir.File("arch/a.rar"));
  // arj runs from the parent and stores names below src, while gcab runs inside src, so its names
  // start at hello.txt and sub.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.File("content")) +
                       " && arj a -r -a1 -y ../arch/a.arj src >/dev/null"
                       " && cd src && gcab -c -z ../../arch/a.cab hello.txt sub"),
            0);
  // The new archives and their folder carry the current time until this resets it; the lines for
  // the archives themselves are expected to show it.
  for (const char* name : {"arch/a.rar", "arch/a.arj", "arch/a.cab", "arch"}) {
    SetTime(dir.File(name), kSep18);
  }

  const std::string list = dir.File("catalogue.lst");
  const RunResult run =
      RunLumatree(dir, "pack " + ShellQuote(list) + " -C " + ShellQuote(dir.path()) + " arch");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("(3 archives listed)"), std::string::npos) << run.err;

  const std::vector<std::string> lines = FullPathLines(ReadFile(list));
  // Sizes are read from disk because the bytes a packing tool writes may differ between its
  // versions.
  const auto size = [&dir](const std::string& name) {
    return std::to_string(std::filesystem::file_size(dir.File("arch/" + name)));
  };
  // The ARJ archive: arj on Linux stores Unix times, listed in local time.
  for (const std::string& line :
       {"arch\\a.arj\\\t" + size("a.arj") + "\t2013.9.18\t22:49.16",
        std::string("arch\\a.arj\\src\\\t0\t2013.9.18\t22:49.16"),
        std::string("arch\\a.arj\\src\\hello.txt\t5\t2013.9.18\t22:49.16"),
        std::string("arch\\a.arj\\src\\sub\\\t0\t2013.9.18\t22:49.16"),
        std::string("arch\\a.arj\\src\\sub\\x.txt\t1\t2013.9.18\t22:49.16")}) {
    EXPECT_TRUE(Has(lines, line)) << line;
  }
  // The cabinet: gcab stores DOS times in UTC, listed as stored.
  for (const std::string& line : {"arch\\a.cab\\\t" + size("a.cab") + "\t2013.9.18\t22:49.16",
                                  std::string("arch\\a.cab\\hello.txt\t5\t2013.9.18\t20:49.16"),
                                  std::string("arch\\a.cab\\sub\\x.txt\t1\t2013.9.18\t20:49.16")}) {
    // Only the contents are two hours behind, 20:49 against 22:49 in summer time; the cabinet's
    // own line takes its time from the file system.
    EXPECT_TRUE(Has(lines, line)) << line;
  }
  // The RAR sample, as its reference listing shows it (to the minute).
  for (const std::string& line :
       {"arch\\a.rar\\\t" + size("a.rar") + "\t2013.9.18\t22:49.16",
        std::string("arch\\a.rar\\test.txt\t16\t2011.8.18\t12:11."),
        std::string("arch\\a.rar\\testshortcut.lnk\t441\t2011.8.18\t12:14."),
        std::string("arch\\a.rar\\testdir\\\t0\t2011.8.18\t12:11."),
        std::string("arch\\a.rar\\testdir\\test.txt\t16\t2011.8.18\t12:11."),
        std::string("arch\\a.rar\\testemptydir\\\t0\t2011.8.18\t12:11.")}) {
    EXPECT_TRUE(Has(lines, line)) << line;
  }
  // The total of 16 catches surplus lines that the searches above would miss: one besides the
  // archives, then 5 for ARJ, 4 for CAB and 6 for RAR, each counting the archive's own line.
  EXPECT_EQ(lines.size(), 1u + 5u + 4u + 6u) << ReadFile(list);
}

}  // namespace
}  // namespace lumatree::testing
