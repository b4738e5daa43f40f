// `lumatree extract` against the real module: files copied from where the list says they are,
// directories made by the host, and every way it can stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

// 2013.9.1 10:05:00 in the test zone (summer time), the time of every directory line below.
constexpr time_t kDirectoryTime = 1378022700;

// A source tree and a list file that catalogues it (deep\ itself has no line of its own).
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Source("a.txt"), "alpha");
    WriteFile(Source("sub/b.txt"), "beta");
    WriteFile(Source("deep/er/c.txt"), "gamma");
    WriteList({
        "a.txt\t5\t2013.9.18\t22:49.16",
        "sub\\\t0\t2013.9.1\t10:5.0",
        "b.txt\t4\t2013.9.1\t10:5.2",
        "deep\\er\\\t0\t2013.9.1\t10:5.0",
        "c.txt\t5\t2013.9.1\t10:5.0",
        "empty\\\t0\t2013.9.1\t10:5.0",
    });
  }

  std::string Source(const std::string& name) const { return dir_.File("src/" + name); }
  std::string Out(const std::string& name = "") const { return dir_.File("out/" + name); }
  std::string List() const { return dir_.File("catalogue.lst"); }
  void WriteList(const std::vector<std::string>& lines) {
    WriteFile(List(), ListText(dir_.File("src"), lines));
  }

  // `lumatree extract LIST ARGS -d OUT`
  RunResult Extract(const std::string& args, const std::string& prefix = "") {
    return RunLumatree(
        dir_, "extract " + ShellQuote(List()) + " " + args + " -d " + ShellQuote(Out()), prefix);
  }

  // Every path below out/, relative, '/'-separated.
  std::set<std::string> Extracted() const {
    std::set<std::string> found;
    if (!std::filesystem::exists(Out())) return found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(Out())) {
      found.insert(std::filesystem::relative(item.path(), Out()).generic_string());
    }
    return found;
  }

  TempDir dir_;
};

TEST_F(ExtractTest, ExtractsEveryEntry) {
  const RunResult run = Extract("");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Extracted(), (std::set<std::string>{"a.txt", "sub", "sub/b.txt", "deep", "deep/er",
                                                "deep/er/c.txt", "empty"}));
  EXPECT_EQ(ReadFile(Out("a.txt")), "alpha");
  EXPECT_EQ(ReadFile(Out("sub/b.txt")), "beta");
  EXPECT_EQ(ReadFile(Out("deep/er/c.txt")), "gamma");
  // Directories get the list's time once their files are in.
  for (const char* directory : {"sub", "deep/er", "empty"}) {
    struct stat info;
    ASSERT_EQ(stat(Out(directory).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, kDirectoryTime) << directory;
  }
}

TEST_F(ExtractTest, ExtractsTheNamedEntries) {
  struct Case {
    std::string args;
    std::set<std::string> extracted;
  };
  const Case cases[] = {
      {"a.txt", {"a.txt"}},
      {"sub", {"sub", "sub/b.txt"}},
      {"sub/", {"sub", "sub/b.txt"}},
      // Not an entry of its own, but the directory that deep/er/ lies in.
      {"deep", {"deep", "deep/er", "deep/er/c.txt"}},
      // A file's folders are made for it, and the files around it are left alone.
      {"deep/er/c.txt ./a.txt", {"a.txt", "deep", "deep/er", "deep/er/c.txt"}},
      {"empty", {"empty"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove_all(Out());
    const RunResult run = Extract(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Extracted(), c.extracted);
  }
}

TEST_F(ExtractTest, RefusesBeforeWritingAnything) {
  struct Case {
    std::string args;
    std::vector<std::string> extra_lines;
    std::string message;
  };
  const Case cases[] = {
      {"nosuch", {}, "lumatree: no entry nosuch in " + List() + "\n"},
      // Names match whole parts: "su" is not "sub/".
      {"a.txt su", {}, "lumatree: no entry su in " + List() + "\n"},
      {"",
       {"..\\evil.txt\t4"},
       "lumatree: refusing to extract sub/../evil.txt: it leads out of the destination "
       "directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<std::string> lines = {"a.txt\t5", "sub\\\t0", "b.txt\t4"};
    lines.insert(lines.end(), c.extra_lines.begin(), c.extra_lines.end());
    WriteList(lines);
    const RunResult run = Extract(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(Extracted(), std::set<std::string>());
  }
}

TEST_F(ExtractTest, MissingSourceWithoutTerminalStopsAndNamesIt) {
  if (RunCommand("setsid --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setsid";
  std::filesystem::remove(Source("sub/b.txt"));

  // A new session has no controlling terminal, so /dev/tty cannot be opened and nobody is asked.
  const RunResult run = Extract("</dev/null", "setsid -w");

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "lumatree: source file missing: " + Source("sub/b.txt") + "\n");
  EXPECT_EQ(ReadFile(Out("a.txt")), "alpha");  // listed before the missing one
  EXPECT_FALSE(FileExists(Out("sub/b.txt")));
}

// The question goes to the terminal; `script` gives the command one and types the answer.
TEST_F(ExtractTest, MissingSourceIsLookedForWhereTheUserSays) {
  if (RunCommand("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
  WriteFile(dir_.File("moved/b.txt"), "moved beta");
  std::filesystem::remove(Source("sub/b.txt"));
  struct Case {
    std::string answer;
    int status;
  };
  const Case cases[] = {
      {dir_.File("moved/b.txt"), 0},
      {dir_.File("moved"), 0},  // a directory: the file of the same name in it
      {"", 1},                  // giving up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::filesystem::remove_all(Out());
    const std::string inner = "TZ=" + ShellQuote(kTestZone) + " " + ShellQuote(LumatreeBinary()) +
                              " extract " + ShellQuote(List()) + " sub -d " + ShellQuote(Out());
    std::string transcript;
    const int status = RunCommand("printf '%s\\n' " + ShellQuote(c.answer) + " | script -qec " +
                                      ShellQuote(inner) + " /dev/null",
                                  &transcript);

    EXPECT_EQ(status, c.status) << transcript;
    EXPECT_NE(transcript.find(Source("sub/b.txt") + " is missing. Enter its location"),
              std::string::npos)
        << transcript;
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(Out("sub/b.txt")), "moved beta");
    } else {
      EXPECT_NE(transcript.find("lumatree: source file missing: " + Source("sub/b.txt")),
                std::string::npos)
          << transcript;
      EXPECT_FALSE(FileExists(Out("sub/b.txt")));
    }
  }
}

// The source is a pipe, so the copy waits for the test: Ctrl-C lands while a file is half
// copied, and the next block's progress report carries the cancel to the module.
TEST_F(ExtractTest, CtrlCCancelsCleanly) {
  const std::string pipe = Source("sub/b.txt");
  std::filesystem::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string err_path = dir_.File("stderr");
  const std::string extract = "TZ=" + ShellQuote(kTestZone) + " " + ShellQuote(LumatreeBinary()) +
                              " extract " + ShellQuote(List()) + " -d " + ShellQuote(Out()) +
                              " 2>" + ShellQuote(err_path);
  const std::string script[] = {
      "trap '' PIPE",  // writing after the reader has gone must not end this script
      extract + " &",
      "pid=$!",
      "exec 3>" + ShellQuote(pipe),  // returns once the module has opened the pipe
      "printf 'first block' >&3",
      "kill -INT $pid",
      "printf 'second block' >&3",
      "exec 3>&-",
      "wait $pid",
      "echo $?",
  };
  std::string text;
  for (const std::string& line : script) text += line + "\n";
  WriteFile(dir_.File("cancel.sh"), text);

  std::string status;
  // The FIFO blocks until the command opens it; a command that never does must not hang the suite.
  ASSERT_EQ(RunCommand("timeout 120 bash " + ShellQuote(dir_.File("cancel.sh")), &status), 0);

  EXPECT_EQ(status, "130\n");
  EXPECT_EQ(ReadFile(err_path), "lumatree: cancelled\n");
  EXPECT_EQ(ReadFile(Out("a.txt")), "alpha");
  EXPECT_FALSE(FileExists(Out("sub/b.txt"))) << "the half-copied file stays behind";
  EXPECT_FALSE(FileExists(Out("deep/er/c.txt"))) << "extraction went on after the cancel";
}

TEST_F(ExtractTest, DestinationThatCannotBeCreatedIsNamed) {
  WriteFile(Out("a.txt/in-the-way"), "");  // a directory where the file should go

  const RunResult run = Extract("a.txt");

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "lumatree: cannot extract a.txt: cannot create " + Out("a.txt") + "\n");
}

}  // namespace
}  // namespace lumatree::testing
