// Queries through a folder held open against the query of the full path, for every way a name can
// be written and every kind of file: they must agree, answer for answer.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <climits>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string Describe(const Result<platform::FileInfo>& info) {
  if (!info.ok()) return "error " + std::to_string(static_cast<int>(info.status().code()));
  return std::string(info->is_directory ? "directory " : "file ") + std::to_string(info->size) +
         " " + std::to_string(info->mtime);
}

// Folder (relative to the root, "" for the root itself) and name as the pack driver splits them.
struct Case {
  const char* folder;
  const char* name;
};

void ExpectSameAnswers(const std::string& prefix, const Case& c) {
  SCOPED_TRACE(std::string(c.folder) + " | " + c.name);
  std::unique_ptr<platform::Folder> folder = platform::OpenFolder(prefix);
  std::string full = prefix;
  if (*c.folder != '\0') {
    folder = folder->OpenChild(c.folder);
    full += std::string(c.folder) + "\\";
  }
  EXPECT_EQ(folder->prefix(), full);
  full += c.name;
  // Windows reads a folder whole only once it has been asked about a few names.
  for (int round = 0; round < 12; ++round) {
    EXPECT_EQ(Describe(folder->Query(c.name)), Describe(platform::QueryFile(full))) << round;
  }
}

TEST(FolderTest, AnswersAsTheQueryOfTheFullPath) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "abc");
  WriteFile(dir.File("sub/b.txt"), "bb");
  WriteFile(dir.File("sub/deeper/c.txt"), "c");
#ifndef _WIN32
  std::filesystem::create_directory_symlink("sub", dir.File("to-sub"));
  std::filesystem::create_symlink("a.txt", dir.File("to-a"));
  std::filesystem::create_symlink("missing", dir.File("dangling"));
  std::filesystem::create_symlink("loop", dir.File("loop"));
#endif
  const std::string prefix = platform::CorePath(dir.path()) + "\\";

  const Case cases[] = {
      {"", "a.txt"},
      {"", "sub"},
      {"", "sub\\"},         // a directory named with its backslash
      {"", "a.txt\\"},       // a file named as a directory
      {"", "missing"},       // vanished
      {"", ""},              // the folder itself
      {"", "."},             //
      {"", ".."},            //
      {"", "\\a.txt"},       // a backslash too many
      {"", "sub\\b.txt"},    // a name with a folder of its own
      {"", "sub\\\\b.txt"},  //
      {"sub", "b.txt"},      //
      {"sub", "B.TXT"},      // another case: a file on Windows, nothing elsewhere
      {"sub", "..\\a.txt"},  //
      {"sub", "deeper\\"},   //
      {"sub\\deeper", "c.txt"},
      {"sub\\", "b.txt"},    // the folder with a backslash too many
      {"missing", "x"},      // a folder that is not there
      {"a.txt", "x"},        // a file taken for a folder
      {"", "a.txt:stream"},  // Windows: a stream of the file
      {"", "a.tx?"},         // Windows: a wildcard
      {"", "NUL"},           // Windows: a device
      {"", "a.txt."},        // Windows: the trailing dot is dropped
#ifndef _WIN32
      {"", "to-sub"},           // a link to a folder is the folder
      {"to-sub", "b.txt"},      //
      {"to-sub", "..\\a.txt"},  // the link's target's parent, as a walk of the path goes
      {"", "to-a"},             //
      {"", "dangling"},         // a link to nothing is nothing
      {"", "loop"},             //
      {"loop", "x"},            //
#endif
  };
  for (const Case& c : cases) ExpectSameAnswers(prefix, c);

  // The answers themselves, so that agreeing is not all there is to it.
  std::unique_ptr<platform::Folder> root = platform::OpenFolder(prefix);
  Result<platform::FileInfo> a = root->Query("a.txt");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->size, 3u);
  EXPECT_FALSE(a->is_directory);
  Result<platform::FileInfo> sub = root->Query("sub\\");
  ASSERT_TRUE(sub.ok());
  EXPECT_TRUE(sub->is_directory);
  EXPECT_FALSE(root->OpenChild("sub")->Query("missing").ok());
}

#ifndef _WIN32
// The system refuses a path of PATH_MAX bytes or more, even where the part after an open folder
// is short: the name is not found through the folder either.
TEST(FolderTest, AFullPathTooLongForTheSystemIsNotFoundThroughItsFolder) {
  TempDir dir;
  const testing::DeepFile deep(dir.path(), PATH_MAX - 100, 200);
  std::unique_ptr<platform::Folder> folder =
      platform::OpenFolder(platform::CorePath(dir.path()) + "\\");
  std::string below_first;  // the path from the first folder down
  for (const std::string& name : deep.folders()) {
    if (folder->prefix().size() > dir.path().size() + 1) below_first += name + "/";
    folder = folder->OpenChild(name);
  }
  EXPECT_EQ(Describe(folder->Query(deep.leaf())),
            Describe(platform::QueryFile(folder->prefix() + deep.leaf())));
  EXPECT_FALSE(folder->Query(deep.leaf()).ok());
  // The file is there, a shorter walk away.
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.File(deep.folders()[0]).c_str()), 0);
  EXPECT_TRUE(platform::QueryFile(platform::CorePath(below_first + deep.leaf())).ok());
  ASSERT_EQ(chdir(here), 0);
}

// A folder opened when the process has no descriptor left still answers, by the full path.
TEST(FolderTest, AFolderThatCannotBeOpenedAnswersByPath) {
  TempDir dir;
  WriteFile(dir.File("sub/b.txt"), "bb");
  const std::string prefix = platform::CorePath(dir.path()) + "\\";
  // One folder opened first with descriptors to spare: UndefinedBehaviorSanitizer checks a new
  // object's type once per type, through a pipe, which it could not make without a descriptor.
  ASSERT_TRUE(platform::OpenFolder(prefix)->OpenChild("sub")->Query("b.txt").ok());
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  std::unique_ptr<platform::Folder> root = platform::OpenFolder(prefix);
  std::unique_ptr<platform::Folder> sub = root->OpenChild("sub");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  Result<platform::FileInfo> b = sub->Query("b.txt");
  ASSERT_TRUE(b.ok()) << b.status().ToString();
  EXPECT_EQ(b->size, 2u);
  EXPECT_TRUE(root->Query("sub").ok());
}
#endif

}  // namespace
}  // namespace lumatree
