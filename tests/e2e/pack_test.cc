// `lumatree pack` against the real module: the selection expanded as a file manager expands it,
// the exact bytes of the list written, adding to a list, and every way it can stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

// Times in the test zone, as the module writes them (two-second steps; summer and winter time).
constexpr time_t kSep18 = 1379537356;   // 2013.9.18 22:49.16
constexpr time_t kSep1 = 1378022700;    // 2013.9.1 10:5.0
constexpr time_t kSep1Odd = kSep1 + 3;  // 10:5.3, written 10:5.2
constexpr time_t kJan2 = 1577930646;    // 2020.1.2 3:4.6

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Source("a.txt"), "alpha");
    WriteFile(Source("b.txt"), "bee");
    WriteFile(Source("photos/z.jpg"), "zzzz");
    WriteFile(Source("photos/a b.jpg"), "ab");
    WriteFile(Source("photos/2013/x.jpg"), "x");
    std::filesystem::create_directories(Source("photos/album"));
    SetTimes();
  }

  // Files first: adding to a directory changes its time.
  void SetTimes() {
    SetTime("a.txt", kSep18);
    SetTime("b.txt", kJan2);
    SetTime("photos/z.jpg", kSep1Odd);
    SetTime("photos/a b.jpg", kSep1);
    SetTime("photos/2013/x.jpg", kSep18);
    SetTime("photos/2013", kJan2);
    SetTime("photos/album", kSep1);
    SetTime("photos", kSep1);
  }

  void SetTime(const std::string& name, time_t time) {
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Source(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }

  std::string Source(const std::string& name) const { return dir_.File("src/" + name); }
  std::string List() const { return dir_.File("catalogue.lst"); }

  // `lumatree pack LIST ARGS`, from the test's folder.
  RunResult Pack(const std::string& args, const std::string& prefix = "") {
    return RunLumatree(dir_, "pack " + ShellQuote(List()) + " " + args, prefix);
  }
  RunResult PackFromSource(const std::string& args, const std::string& prefix = "") {
    return Pack("-C " + ShellQuote(Source("")) + " " + args, prefix);
  }

  TempDir dir_;
};

// The lines of photos/ as the module writes them, its files before its subdirectories.
const std::vector<std::string> kPhotosLines = {
    "photos\\\t0\t2013.9.1\t10:5.0", "a b.jpg\t2\t2013.9.1\t10:5.0",
    "z.jpg\t4\t2013.9.1\t10:5.2",    "photos\\2013\\\t0\t2020.1.2\t3:4.6",
    "x.jpg\t1\t2013.9.18\t22:49.16", "photos\\album\\\t0\t2013.9.1\t10:5.0",
};

// Standard error with the summary's elapsed time ("in 0.1 s") shown as "in T s".
std::string MaskElapsed(std::string text) {
  const size_t in = text.rfind(" in ");
  const size_t unit = in == std::string::npos ? in : text.find(" s", in);
  if (unit != std::string::npos) text.replace(in + 4, unit - in - 4, "T");
  return text;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PackTest, CataloguesTheSelectionIntoANewList) {
  const RunResult run = PackFromSource("photos b.txt a.txt");

  ASSERT_EQ(run.status, 0) << run.err;
  // The root's files come first, in the order given; every directory is expanded with its files
  // in byte order before its subdirectories.
  EXPECT_EQ(
      ReadFile(List()),
      ListText(Source(""), Concat({"b.txt\t3\t2020.1.2\t3:4.6", "a.txt\t5\t2013.9.18\t22:49.16"},
                                  kPhotosLines)));
  EXPECT_EQ(MaskElapsed(run.err), "lumatree: packed 8 entries into " + List() + " in T s\n");
}

TEST_F(PackTest, WhereTheSelectionLandsInTheList) {
  struct Case {
    std::string what;
    std::string args;
    std::string source_line;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a sub path, with the parents it implies",
       "-C " + ShellQuote(Source("")) + " --subpath inner/deep/ a.txt",
       Source(""),
       {"inner\\\t0\t2013.9.18\t22:49.16", "inner\\deep\\\t0\t2013.9.18\t22:49.16",
        "a.txt\t5\t2013.9.18\t22:49.16"}},
      {"an absolute name is packed from its parent folder",
       ShellQuote(Source("photos/2013")),
       Source("photos"),
       {"2013\\\t0\t2020.1.2\t3:4.6", "x.jpg\t1\t2013.9.18\t22:49.16"}},
      {"absolute names in two folders are packed from the folder holding both",
       ShellQuote(Source("photos/z.jpg")) + " " + ShellQuote(Source("a.txt")),
       Source(""),
       {"a.txt\t5\t2013.9.18\t22:49.16", "photos\\\t0\t2013.9.1\t10:5.2",
        "z.jpg\t4\t2013.9.1\t10:5.2"}},
      {"the source folder itself stands for everything in it",
       "-C " + ShellQuote(Source("photos/2013")) + " .",
       Source("photos/2013"),
       {"x.jpg\t1\t2013.9.18\t22:49.16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(List());
    const RunResult run = Pack(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(List()), ListText(c.source_line, c.lines));
  }
}

TEST_F(PackTest, AddingToAListKeepsItsFirstLineAndReplacesADirectoryAddedAgain) {
  WriteFile(List(), ListText("/old/place", {
                                               "keep.txt\t1\t2013.9.1\t10:5.0",
                                               "photos\\\t0\t2013.9.1\t10:5.0",
                                               "gone.jpg\t9\t2013.9.1\t10:5.0",
                                               "photos\\old\\\t0\t2013.9.1\t10:5.0",
                                               "other\\\t0\t2013.9.1\t10:5.0",
                                               "kept.jpg\t7\t2013.9.1\t10:5.0",
                                           }));

  const RunResult run = PackFromSource("photos");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(List()),
            ListText("/old/place",
                     Concat(Concat({"keep.txt\t1\t2013.9.1\t10:5.0"}, kPhotosLines),
                            {"other\\\t0\t2013.9.1\t10:5.0", "kept.jpg\t7\t2013.9.1\t10:5.0"})));
}

// A name that the module cannot query when it comes to it is left out, and named.
TEST_F(PackTest, LeavesOutWhatCannotBeRead) {
  ASSERT_EQ(symlink("nowhere", Source("photos/gone.jpg").c_str()), 0);
  ASSERT_EQ(symlink("self.jpg", Source("photos/self.jpg").c_str()), 0);
  SetTimes();

  const RunResult run = PackFromSource("photos");

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(List()), ListText(Source(""), kPhotosLines));
  EXPECT_EQ(MaskElapsed(run.err),
            "lumatree: left out photos/gone.jpg: No such file or directory\n"
            "lumatree: left out photos/self.jpg: Too many levels of symbolic links\n"
            "lumatree: packed 6 entries into " +
                List() + " in T s; 2 names left out\n");
}

// A link back into the walk is listed as a directory and not followed; another link to a directory
// is followed.
TEST_F(PackTest, FollowsLinkedDirectoriesButNotInALoop) {
  ASSERT_EQ(symlink("..", Source("photos/album/up").c_str()), 0);
  ASSERT_EQ(symlink("../2013", Source("photos/album/same").c_str()), 0);
  SetTimes();

  const RunResult run = PackFromSource("photos");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      ReadFile(List()),
      ListText(Source(""), Concat(kPhotosLines, {
                                                    "photos\\album\\same\\\t0\t2020.1.2\t3:4.6",
                                                    "x.jpg\t1\t2013.9.18\t22:49.16",
                                                    "photos\\album\\up\\\t0\t2013.9.1\t10:5.0",
                                                })));
}

TEST_F(PackTest, FailsWithTheListAsItWas) {
  const std::string kept = ListText(Source(""), {"keep.txt\t1\t2013.9.1\t10:5.0"});
  struct Case {
    std::string what;
    std::string list;
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"a selected name that is not there", List(), "a.txt nosuch",
       "lumatree: cannot pack nosuch: No such file or directory\n"},
      {"a name outside the source folder", List(), "../x",
       "lumatree: cannot pack ../x: it is not inside " + Source("") + "\n"},
      {"an existing list that cannot be read", dir_.File("folder.lst"), "a.txt",
       "lumatree: cannot read the existing list " + dir_.File("folder.lst") +
           ": it is a directory; it is left as it was\n"},
      {"a list that cannot be written", Source("a.txt/new.lst"), "a.txt",
       "lumatree: cannot write " + Source("a.txt/new.lst") + ": " + Source("a.txt") +
           " is not a directory\n"},
  };
  std::filesystem::create_directories(dir_.File("folder.lst"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(List(), kept);
    const RunResult run = RunLumatree(
        dir_, "pack " + ShellQuote(c.list) + " -C " + ShellQuote(Source("")) + " " + c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(ReadFile(List()), kept);
  }
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.File("folder.lst")),
            std::filesystem::directory_iterator());
}

// A list of two columns, with eight in the settings: the module asks which count to keep. Without
// a terminal nobody can answer, and the pack stops.
TEST_F(PackTest, ColumnQuestionWithoutATerminalStops) {
  if (RunCommand("setsid --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setsid";
  const std::string two_columns = ListText(Source(""), {"keep.txt\t1"});
  WriteFile(List(), two_columns);

  const RunResult run = PackFromSource("a.txt </dev/null", "setsid -w");

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "lumatree: cannot pack into " + List() +
                         ": its number of columns differs from the settings, and there is no "
                         "terminal to ask which to keep; ColumnsToList in " +
                         std::string(LUMATREE_BINARY_DIR) + "/Lumatree.ini decides it\n");
  EXPECT_EQ(ReadFile(List()), two_columns);
}

// The column question holds the pack inside PackFiles, after the list was loaded, until it is
// answered on the terminal (`script` gives the command one). Ctrl-C while it waits reaches the
// module through the progress callback that follows the answer.
TEST_F(PackTest, CtrlCLeavesTheListAsItWas) {
  if (RunCommand("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
  const std::string two_columns = ListText(Source(""), {"keep.txt\t1"});
  struct Case {
    bool interrupt;
    int status;
    std::string list;
  };
  const Case cases[] = {
      {true, 130, two_columns},
      // Answering "no" without Ctrl-C packs with the settings' eight columns.
      {false, 0, ListText(Source(""), {"keep.txt\t1", "a.txt\t5\t2013.9.18\t22:49.16"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interrupt ? "Ctrl-C" : "no Ctrl-C");
    WriteFile(List(), two_columns);
    WriteFile(dir_.File("inner.sh"),
              "echo $$ >" + ShellQuote(dir_.File("pid")) +
                  "\nexec env TZ=" + ShellQuote(kTestZone) + " " + ShellQuote(LumatreeBinary()) +
                  " pack " + ShellQuote(List()) + " -C " + ShellQuote(Source("")) + " a.txt\n");
    const std::string transcript = dir_.File("transcript");
    const std::string script[] = {
        "rm -f " + ShellQuote(dir_.File("in")) + " " + ShellQuote(transcript),
        "mkfifo " + ShellQuote(dir_.File("in")),
        "script -qec " + ShellQuote("sh " + ShellQuote(dir_.File("inner.sh"))) + " /dev/null <" +
            ShellQuote(dir_.File("in")) + " >" + ShellQuote(transcript) + " 2>&1 &",
        "script_pid=$!",
        "exec 3>" + ShellQuote(dir_.File("in")),
        "for i in $(seq 200); do grep -qF '[c]ancel?' " + ShellQuote(transcript) +
            " 2>/dev/null && break; sleep 0.05; done",
        c.interrupt ? "kill -INT $(cat " + ShellQuote(dir_.File("pid")) + ")" : ":",
        "printf 'n\\n' >&3",
        "exec 3>&-",
        "wait $script_pid",
        "echo $?",
    };
    std::string text;
    for (const std::string& line : script) text += line + "\n";
    WriteFile(dir_.File("driver.sh"), text);

    std::string status;
    ASSERT_EQ(RunCommand("bash " + ShellQuote(dir_.File("driver.sh")), &status), 0);

    const std::string seen = ReadFile(transcript);
    EXPECT_EQ(status, std::to_string(c.status) + "\n") << seen;
    EXPECT_NE(seen.find("You chose to list 8 columns but this file has 2 columns."),
              std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("lumatree: cancelled") != std::string::npos, c.interrupt) << seen;
    EXPECT_EQ(ReadFile(List()), c.list);
  }
}

}  // namespace
}  // namespace lumatree::testing
