// `lumatree list` against the real module: what a file manager would show for a list file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

// Each test writes a list file into a scratch folder of its own, runs the built binary on it
// through RunLumatree, and compares exit status, output and error text with what is expected. The
// plain listing, the JSON form, the fallback to a plainer module interface and the failure on an
// unreadable list are covered in turn. Expected times hold only in the time zone that RunLumatree
// sets for the command.
TEST(ListCommand, ShowsEntriesAsAFileManagerSeesThem) {
  TempDir dir;
  const std::string list = dir.File("catalogue.lst");
  // A line ending in a backslash sets the folder for the lines after it: big.iso comes after
  // "sub\" and is listed as sub/big.iso. "D:\" ends that, so x.txt comes out with no folder. Date
  // and time fields carry no padding, so 10:5.0 must print as 10:05:00, and a line without them as
  // "unknown".
  WriteFile(list, ListText(dir.File("src"), {
                                                "notes.txt\t120\t2013.9.18\t22:49.16",
                                                "nodate.txt\t7",
                                                "sub\\\t0\t2013.9.1\t10:5.0",
                                                "big.iso\t4294967301\t2020.1.2\t3:4.6",
                                                "sub\\pack.zip\\\t5000\t2013.8.30\t9:0.0",
                                                "readme.txt\t10\t2013.8.30\t8:59.58",
                                                "D:\\",
                                                "x.txt\t3\t2013.9.1\t10:5.0",
                                            }));

  const RunResult run = RunLumatree(dir, "list " + ShellQuote(list));

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Names use '/', directories end in one; a catalogued archive is a directory with its own size;
  // 2^32 + 5 survives the split into two halves; the drive root is not an entry of its own.
  EXPECT_EQ(run.out,
            "2013-09-18 22:49:16             120  notes.txt\n"
            "unknown                           7  nodate.txt\n"
            "2013-09-01 10:05:00           <DIR>  sub/\n"
            "2020-01-02 03:04:06      4294967301  sub/big.iso\n"
            "2013-08-30 09:00:00            5000  sub/pack.zip/\n"
            "2013-08-30 08:59:58              10  sub/pack.zip/readme.txt\n"
            "2013-09-01 10:05:00               3  x.txt\n");
}

// The JSON is read back by Python's parser and dumped canonically (ASCII, sorted keys).
TEST(ListCommand, JsonIsValidWhateverTheNamesHold) {
  if (RunCommand("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string canonical;
  };
  const Case cases[] = {
      {"empty list", {}, "[]"},
      {"quote, control byte, invalid and valid UTF-8 in a name",
       {"q\"u\x01x\xff\xc3\xa9\xe2\x82z.txt\t5\t2013.9.18\t22:49.16"},
       R"([{"directory": false, "name": "q\"u\u0001x\u00ff\u00e9\u00e2\u0082z.txt", )"
       R"("size": 5, "time": "2013-09-18T22:49:16", "unix_time": 1379537356}])"},
      {"directory, unknown time, size above 4 GiB",
       {"sub\\\t0\t2013.9.1\t10:5.0", "nodate.txt\t7", "big.iso\t4294967301\t2020.1.2\t3:4.6"},
       R"([{"directory": true, "name": "sub/", "size": 0, "time": "2013-09-01T10:05:00", )"
       R"("unix_time": 1378022700}, )"
       R"({"directory": false, "name": "sub/nodate.txt", "size": 7, "time": null, )"
       R"("unix_time": null}, )"
       R"({"directory": false, "name": "sub/big.iso", "size": 4294967301, )"
       R"("time": "2020-01-02T03:04:06", "unix_time": 1577930646}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string list = dir.File("catalogue.lst");
    // The empty case still writes the source line, so it tests a list without entries, not a file
    // of zero bytes.
    WriteFile(list, ListText(dir.File("src"), c.lines));
    WriteFile(dir.File("canon.py"),
              "import json, sys\n"
              "print(json.dumps(json.load(sys.stdin), sort_keys=True))\n");

    // RunLumatree appends its error redirection at the end, so in this pipe it applies to python3,
    // whose exit status is also the pipe's. Output that is not valid JSON makes json.load raise,
    // which shows up as a nonzero status with the traceback in run.err.
    const RunResult run = RunLumatree(
        dir, "list --json " + ShellQuote(list) + " | python3 " + ShellQuote(dir.File("canon.py")));

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.canonical + "\n");
  }
}

// Builds dir/shim.c, a shim in front of the real module, into dir/shim.so; empty when no C compiler
// could.
std::string BuildShim(TempDir& dir) {
  const std::string real = std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx";
  const std::string shim = dir.File("shim.so");
  const int status =
      RunCommand("cc -shared -fPIC " + ShellQuote("-DREAL_MODULE=\"" + real + "\"") + " -o " +
                 ShellQuote(shim) + " " + ShellQuote(dir.File("shim.c")) + " -ldl 2>/dev/null");
  return status == 0 ? shim : std::string();
}

// A module with ReadHeader only: the real one behind a shim that forwards all else.
constexpr char kShimWithoutReadHeaderEx[] = R"(#include <dlfcn.h>
static void* Real(const char* name) {
  static void* module;
  if (!module) module = dlopen(REAL_MODULE, RTLD_NOW);
  return dlsym(module, name);
}
void* OpenArchive(void* r) { return ((void* (*)(void*))Real("OpenArchive"))(r); }
int ReadHeader(void* h, void* d) { return ((int (*)(void*, void*))Real("ReadHeader"))(h, d); }
int CloseArchive(void* h) { return ((int (*)(void*))Real("CloseArchive"))(h); }
)";

TEST(ListCommand, ReadsThroughReadHeaderWhenTheModuleLacksTheEx) {
  TempDir dir;
  WriteFile(dir.File("shim.c"), kShimWithoutReadHeaderEx);
  const std::string shim = BuildShim(dir);
  if (shim.empty()) GTEST_SKIP() << "no C compiler to build the shim";
  const std::string list = dir.File("catalogue.lst");
  WriteFile(list, ListText(dir.File("src"), {"sub\\\t0\t2013.9.1\t10:5.0", "a.txt\t5"}));

  const RunResult run = RunLumatree(dir, "--module " + ShellQuote(shim) + " list " + list);

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "2013-09-01 10:05:00           <DIR>  sub/\n"
            "unknown                           5  sub/a.txt\n");
}

// The real module behind a shim whose ReadHeaderEx reports a read error (code 18) at its 5000th
// call, three batches into the listing.
constexpr char kShimFailingAtTheEntry5000[] = R"(#include <dlfcn.h>
static void* Real(const char* name) {
  static void* module;
  if (!module) module = dlopen(REAL_MODULE, RTLD_NOW);
  return dlsym(module, name);
}
static int calls;
void* OpenArchive(void* r) { return ((void* (*)(void*))Real("OpenArchive"))(r); }
int ReadHeaderEx(void* h, void* d) {
  if (++calls == 5000) return 18;
  return ((int (*)(void*, void*))Real("ReadHeaderEx"))(h, d);
}
int CloseArchive(void* h) { return ((int (*)(void*))Real("CloseArchive"))(h); }
)";

// Entries are read on one thread and printed on another where there are two cores, on one
// where there is one: a failure of either side ends the listing the same way in both, with what
// was printed before it a part of the listing, whole lines in list order.
TEST(ListCommand, FailuresPartWayEndTheListingTheSameOnOneCoreAndOnMany) {
  TempDir dir;
  WriteFile(dir.File("shim.c"), kShimFailingAtTheEntry5000);
  const std::string shim = BuildShim(dir);
  if (shim.empty()) GTEST_SKIP() << "no C compiler to build the shim";
  std::vector<std::string> lines;
  for (int i = 0; i < 10000; ++i) {
    if (i % 100 == 0)
      lines.push_back("folder " + std::to_string(i / 100) + "\\\t0\t2013.9.1\t10:5.0");
    lines.push_back("file " + std::to_string(i) + ".txt\t" + std::to_string(i) +
                    "\t2013.9.18\t22:49.16");
  }
  const std::string list = dir.File("catalogue.lst");
  WriteFile(list, ListText(dir.File("src"), lines));
  const RunResult whole = RunLumatree(dir, "list " + ShellQuote(list));
  ASSERT_EQ(whole.status, 0) << whole.err;

  std::vector<std::string> cores = {""};
  if (RunCommand("taskset -c 0 true 2>/dev/null") == 0) cores.push_back("taskset -c 0");
  std::vector<RunResult> failed;
  for (const std::string& prefix : cores) {
    SCOPED_TRACE(prefix);
    const RunResult read =
        RunLumatree(dir, "--module " + ShellQuote(shim) + " list " + list, prefix);
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err, "lumatree: cannot read " + list + ": " + "read error (code 18)\n");
    // Printed in 64 KiB writes: what the last one held before the failure is not written.
    EXPECT_TRUE(whole.out.starts_with(read.out));
    EXPECT_GT(read.out.size(), 100000u);
    EXPECT_LT(std::count(read.out.begin(), read.out.end(), '\n'), 5000);
    EXPECT_EQ(read.out.back(), '\n');
    failed.push_back(read);

    const RunResult full = RunLumatree(dir, "list " + ShellQuote(list) + " >/dev/full", prefix);
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.starts_with("lumatree: cannot write to standard output: ")) << full.err;
    EXPECT_TRUE(IsOneMessageLine(full.err)) << full.err;
  }
  if (failed.size() == 2) {
    EXPECT_EQ(failed[0].out, failed[1].out);
  }
}

TEST(ListCommand, UnreadableListFailsWithOneLine) {
  TempDir dir;
  WriteFile(dir.File("a-directory/keep"), "");
  // The two paths can fail at different steps: on Linux a directory can be opened for reading and
  // fails only when read, yet the message must be "cannot open" for both.
  for (const std::string& list : {dir.File("no-such.lst"), dir.File("a-directory")}) {
    SCOPED_TRACE(list);
    const RunResult run = RunLumatree(dir, "list " + ShellQuote(list));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(IsOneMessageLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.starts_with("lumatree: cannot open " + list + ": ")) << run.err;
  }
}

}  // namespace
}  // namespace lumatree::testing
