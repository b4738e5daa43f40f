#include "host/deletion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumatree/packer_api.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const char kList[] =
    "C:\\Data\\\r\n"
    "notes.txt\t120\t2013.9.18\t22:49.16\r\n"
    "photos\\\t0\t2013.9.1\t10:5.0\r\n"
    "a.jpg\t34567\t2013.9.1\t10:5.2\r\n"
    "photos\\sub\\\t0\t2013.9.1\t10:5.0\r\n"
    "b.jpg\t1\t2013.9.1\t10:5.2\r\n";

class DeletionTest : public ::testing::Test {
 protected:
  std::string Delete(const std::string& list, const std::vector<std::string>& names,
                     int expected_result = kPackerOk) {
    WriteFile(dir_.File("l.lst"), list);
    EXPECT_EQ(DeleteFiles(state_, platform::CorePath(dir_.File("l.lst")), names), expected_result);
    return ReadFile(dir_.File("l.lst"));
  }

  TempDir dir_;
  ModuleState state_;
};

TEST_F(DeletionTest, NamesAndDirectories) {
  const std::string head = "C:\\Data\\\r\nnotes.txt\t120\t2013.9.18\t22:49.16\r\n";
  const struct {
    std::vector<std::string> names;
    std::string result;
  } cases[] = {
      // A directory with everything below it.
      {{"photos\\*.*"}, head},
      {{"photos\\"}, head},
      // One file; its directory stays even when it becomes empty.
      {{"photos\\sub\\b.jpg"},
       head + "photos\\\t0\t2013.9.1\t10:5.0\r\na.jpg\t34567\t2013.9.1\t10:5.2\r\n"
              "photos\\sub\\\t0\t2013.9.1\t10:5.0\r\n"},
      // Without its backslash a directory name matches nothing; names are case-sensitive; "*.*"
      // alone and short names are not shortened.
      {{"photos", "Photos\\a.jpg", "*.*", "a*.*", "no\\such"}, kList},
      // Several names in one call.
      {{"notes.txt", "photos\\sub\\*.*"},
       "C:\\Data\\\r\nphotos\\\t0\t2013.9.1\t10:5.0\r\na.jpg\t34567\t2013.9.1\t10:5.2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    EXPECT_EQ(Delete(kList, c.names), c.result);
  }
}

TEST_F(DeletionTest, RewriteKeepsTheFilesColumnsAndDropsSkippedLines) {
  // Empty lines go; b.txt lies below the drive root D:\, which a line names again.
  state_.Settings.ColumnsToList = 8;
  EXPECT_EQ(Delete("C:\\D\\\r\n\r\na\t1\t2013\r\n\r\nD:\\\r\nb\t2\r\n", {}),
            "C:\\D\\\r\na\t1\t2013\r\nD:\\\t\r\nb\t2\r\n");
}

TEST_F(DeletionTest, AbsoluteEntriesAreDeletedByTheNamesTheHostSees) {
  // A list without a source path line: the host sees x\a.txt for D:\x\a.txt.
  const std::string list =
      "first.txt\t1\r\nD:\\x\\\t0\r\na.txt\t1\r\nE:\\x\\\t0\r\nb.txt\t2\r\nD:\\\t\r\nc.txt\t3\r\n";
  EXPECT_EQ(Delete(list, {"x\\a.txt"}),
            "first.txt\t1\r\nD:\\\t\r\nc.txt\t3\r\nD:\\x\\\t0\r\nE:\\x\\\t0\r\nb.txt\t2\r\n");
  EXPECT_EQ(Delete(list, {"x\\*.*", "c.txt"}), "first.txt\t1\r\nE:\\x\\\t0\r\nb.txt\t2\r\n");
}

TEST_F(DeletionTest, FailuresLeaveTheListAsItWas) {
  EXPECT_EQ(DeleteFiles(state_, platform::CorePath(dir_.File("missing.lst")), {"a"}), kPackerEOpen);
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("dir.lst")));
  EXPECT_EQ(DeleteFiles(state_, platform::CorePath(dir_.File("dir.lst")), {"a"}), kPackerEOpen);

  // A full disk while writing the new list.
  if (!testing::HaveFileSizeLimit()) return;
  WriteFile(dir_.File("l.lst"), kList);
  int result;
  {
    testing::FileSizeLimit full_disk(30);
    result = DeleteFiles(state_, platform::CorePath(dir_.File("l.lst")), {"notes.txt"});
  }
  EXPECT_EQ(result, kPackerEOpen);
  EXPECT_EQ(ReadFile(dir_.File("l.lst")), kList);
}

}  // namespace
}  // namespace lumatree
