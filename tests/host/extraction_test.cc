/*
 * Runs ProcessFile on one selected list entry against real files in a temporary folder and checks
 * the result code, the copy and the callback traffic. Most tests set the entry by writing
 * SourcePathLine and LastEntryName into the shared ModuleState; the drive-root test lets
 * OpenListFile and ReadHeaderEx fill the state instead. The callbacks stored in that state steer
 * the copy: one reports progress and can cancel, the other is asked where a missing source went.
 * Whatever goes wrong, no destination file may remain.
 */
#include "host/extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "listfile/list_reader.h"
#include "lumatree/packer_api.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.ProcessDataCallback = [this](const char* name, int size) {
      progress_.emplace_back(name != nullptr ? name : "(null)", size);
      // Returning 0 cancels the copy. With cancel_after_ at 0 the first call already makes the
      // size 1 > 0 and cancels; a negative value lets every block through.
      return cancel_after_ >= 0 && static_cast<int>(progress_.size()) > cancel_after_ ? 0 : 1;
    };
  }

  // Points the reader state at src/<entry> as a list with a source path line would.
  void Select(const std::string& entry) {
    // The entry name is appended directly to this line, so it has to end in a separator.
    state_.SourcePathLine = platform::CorePath(dir_.File("src") + "/");
    state_.LastEntryName = entry;
  }

  int Extract(const std::string& dest_name, ExtractOptions options = {}) {
    const std::string dest_dir = platform::CorePath(dir_.File("out") + "/");
    return ProcessFile(state_, kPackerExtract, dest_dir.c_str(), dest_name.c_str(), options);
  }

  TempDir dir_;
  ModuleState state_;
  std::vector<std::pair<std::string, int>> progress_;
  int cancel_after_ = -1;
};

TEST_F(ExtractionTest, CopiesInBlocksWithProgress) {
  // One byte more than an 8192-byte block, so the copy takes two rounds and the second is a single
  // byte.
  const std::string data(8193, 'z');
  WriteFile(dir_.File("src/sub/a.bin"), data);
  WriteFile(dir_.File("src/empty"), "");
  // Written only so that the out folder exists: extraction does not create missing folders, as the
  // kPackerECreate case below shows.
  WriteFile(dir_.File("out/.keep"), "");
  Select("sub\\a.bin");
  EXPECT_EQ(Extract("a.bin"), kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("out/a.bin")), data);
  const std::string source = platform::CorePath(dir_.File("src/sub/a.bin"));
  // Progress names the source, not the destination, and gives the size of each block rather than a
  // running total.
  EXPECT_EQ(progress_, (std::vector<std::pair<std::string, int>>{{source, 8192}, {source, 1}}));

  progress_.clear();
  Select("empty");
  EXPECT_EQ(Extract("empty"), kPackerOk);
  EXPECT_TRUE(FileExists(dir_.File("out/empty")));
  EXPECT_EQ(ReadFile(dir_.File("out/empty")), "");
  // An empty source has no block to report, yet the destination file is still created.
  EXPECT_TRUE(progress_.empty());
}

TEST_F(ExtractionTest, SkipTestAndUnknownOperations) {
  // The source does not exist, so kPackerOk below is possible only if skip and test never try to
  // open it.
  Select("missing.txt");
  for (int op : {kPackerSkip, kPackerTest}) {
    EXPECT_EQ(ProcessFile(state_, op, nullptr, "x", {}), kPackerOk);
  }
  for (int op : {3, -1, 1000}) {
    EXPECT_EQ(ProcessFile(state_, op, nullptr, "x", {}), kPackerNotSupported);
  }
  EXPECT_FALSE(FileExists("x"));
}

TEST_F(ExtractionTest, NullDestinationDirectoryUsesTheNameAlone) {
  WriteFile(dir_.File("src/a.txt"), "abc");
  Select("a.txt");
  const std::string dest = platform::CorePath(dir_.File("whole-path.txt"));
  EXPECT_EQ(ProcessFile(state_, kPackerExtract, nullptr, dest.c_str(), {}), kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("whole-path.txt")), "abc");
}

TEST_F(ExtractionTest, DriveRootEntryOfAListWithoutSourcePath) {
  LUMATREE_SKIP_ON_WINDOWS("D: names a drive there");
  // On this system "D:" is just a folder name; the entry D:\x.txt resolves below the current one.
  WriteFile(dir_.File("D:/x.txt"), "from D");
  // Two reads reach x.txt, the third line, so the first line is not handed out as an entry. The 6
  // is the length of "from D".
  WriteFile(dir_.File("list.lst"), "first\t1\r\nD:\\\r\nx.txt\t6\r\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The path D:\x.txt is relative on this system, so the copy works only while the temporary
  // folder is the current one.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  int open_result = 0;
  auto stream = OpenListFile(state_, "list.lst", 0, &open_result);
  ASSERT_TRUE(stream);
  HeaderRecordEx header;
  ASSERT_EQ(ReadHeaderEx(state_, *stream, &header), kPackerOk);
  ASSERT_EQ(ReadHeaderEx(state_, *stream, &header), kPackerOk);
  EXPECT_STREQ(header.FileName, "x.txt");
  const std::string dest = platform::CorePath(dir_.File("copy.txt"));
  EXPECT_EQ(ProcessFile(state_, kPackerExtract, nullptr, dest.c_str(), {}), kPackerOk);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(ReadFile(dir_.File("copy.txt")), "from D");
}

TEST_F(ExtractionTest, MissingSourceAsksForTheLocation) {
  WriteFile(dir_.File("moved/a.txt"), "moved");
  WriteFile(dir_.File("out/.keep"), "");
  Select("a.txt");
  std::vector<std::string> asked;
  // The path is both input and output: it arrives holding the location that failed and leaves
  // holding the one to try next. The first answer is missing too, which proves that the question
  // is repeated until a source opens.
  state_.ChangeVolumeCallback = [&](std::string* path, int mode) {
    EXPECT_EQ(mode, 0);
    asked.push_back(*path);
    if (asked.size() == 1)
      *path = platform::CorePath(dir_.File("still-missing"));
    else
      *path = platform::CorePath(dir_.File("moved/a.txt"));
    return 1;
  };
  EXPECT_EQ(Extract("a.txt"), kPackerOk);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], platform::CorePath(dir_.File("src/a.txt")));
  EXPECT_EQ(ReadFile(dir_.File("out/a.txt")), "moved");

  // Giving up creates nothing and is not an error to the host.
  state_.ChangeVolumeCallback = [](std::string*, int) { return 0; };
  Select("gone.txt");
  EXPECT_EQ(Extract("gone.txt"), kPackerOk);
  EXPECT_FALSE(FileExists(dir_.File("out/gone.txt")));

  // With no one to ask, the missing source is an open failure.
  state_.ChangeVolumeCallback = nullptr;
  // The state still selects gone.txt from the step before; only the callback has changed.
  EXPECT_EQ(Extract("gone.txt"), kPackerEOpen);
  EXPECT_FALSE(FileExists(dir_.File("out/gone.txt")));
}

TEST_F(ExtractionTest, FailuresNeverLeaveAPartialCopy) {
  // Three blocks (8192 + 8192 + 3616), so a stop after the first one leaves a real partial file to
  // remove.
  WriteFile(dir_.File("src/big"), std::string(20000, 'b'));
  WriteFile(dir_.File("out/.keep"), "");

  // Cancelled after the first block.
  cancel_after_ = 0;
  Select("big");
  EXPECT_EQ(Extract("big"), kPackerEAborted);
  EXPECT_FALSE(FileExists(dir_.File("out/big")));
  // progress_ is not cleared in this test, so a limit of 0 would cancel each later copy as well.
  cancel_after_ = -1;

  // The destination folder does not exist.
  EXPECT_EQ(Extract("no\\such\\folder\\big"), kPackerECreate);

  // A read error: /proc/self/mem opens but cannot be read at offset 0.
  state_.SourcePathLine = "\\proc\\self\\";
  // Set by hand because Select only points below the temporary src folder.
  state_.LastEntryName = "mem";
  EXPECT_EQ(Extract("mem"), kPackerERead);
  EXPECT_FALSE(FileExists(dir_.File("out/mem")));

  // A write error: the file size limit stops the copy after 4096 bytes.
  if (!testing::HaveFileSizeLimit()) return;
  // The read-error step left the state on /proc/self/mem, so the entry has to be selected again.
  Select("big");
  int result;
  {
    // The limit lies inside the first 8192-byte block, so that write cannot complete. The inner
    // scope ends the limit before the checks run.
    testing::FileSizeLimit full_disk(4096);
    result = Extract("big");
  }
  EXPECT_EQ(result, kPackerEWrite);
  EXPECT_FALSE(FileExists(dir_.File("out/big")));
}

TEST_F(ExtractionTest, KeepsTheSourceTimeWhenAsked) {
  WriteFile(dir_.File("src/t.txt"), "t");
  WriteFile(dir_.File("out/.keep"), "");
  // A moment in 2013, which a freshly written copy could not show by chance.
  ASSERT_OK(platform::SetFileTime(platform::CorePath(dir_.File("src/t.txt")), 1379537356));
  Select("t.txt");
  ExtractOptions options;
  options.keep_source_time = true;
  EXPECT_EQ(Extract("t.txt", options), kPackerOk);
  struct stat st;
  ASSERT_EQ(stat(dir_.File("out/t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1379537356);
}

}  // namespace
}  // namespace lumatree
