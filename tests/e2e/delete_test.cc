// `lumatree delete` against the real module: entries named as `lumatree list` shows them go from
// the list, a directory with everything below it, and a name the list lacks changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

const std::vector<std::string> kLines = {
    "notes.txt\t120\t2013.9.18\t22:49.16",
    "photos\\\t0\t2013.9.1\t10:5.0",
    "a.jpg\t34567\t2013.9.1\t10:5.2",
    "b.jpg\t1\t2013.9.1\t10:5.2",
    "photos\\pack.zip\\\t5000\t2013.8.30\t9:0.0",
    "readme.txt\t10\t2013.8.30\t8:59.58",
    "deep\\er\\\t0\t2013.9.1\t10:5.0",  // deep\ has no line of its own
    "c.txt\t5\t2013.9.1\t10:5.0",
};

// deep\ as the rewritten list has it: a line of its own now, with the time of the entry below it.
const std::vector<std::string> kDeepLines = {
    "deep\\\t0\t2013.9.1\t10:5.0",
    "deep\\er\\\t0\t2013.9.1\t10:5.0",
    "c.txt\t5\t2013.9.1\t10:5.0",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DeleteTest : public ::testing::Test {
 protected:
  std::string List() const { return dir_.File("catalogue.lst"); }
  RunResult Delete(const std::string& args) {
    return RunLumatree(dir_, "delete " + ShellQuote(List()) + " " + args);
  }

  TempDir dir_;
};

TEST_F(DeleteTest, RemovesTheNamedEntries) {
  struct Case {
    std::string args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"photos/a.jpg",
       Concat({"notes.txt\t120\t2013.9.18\t22:49.16", "photos\\\t0\t2013.9.1\t10:5.0",
               "b.jpg\t1\t2013.9.1\t10:5.2", "photos\\pack.zip\\\t5000\t2013.8.30\t9:0.0",
               "readme.txt\t10\t2013.8.30\t8:59.58"},
              kDeepLines)},
      // A directory goes with everything below it, named with or without its '/'.
      {"photos", Concat({"notes.txt\t120\t2013.9.18\t22:49.16"}, kDeepLines)},
      {"photos/ ./notes.txt", kDeepLines},
      // A catalogued archive is a directory; the directory that holds it stays.
      {"photos/pack.zip/ photos/b.jpg",
       Concat({"notes.txt\t120\t2013.9.18\t22:49.16", "photos\\\t0\t2013.9.1\t10:5.0",
               "a.jpg\t34567\t2013.9.1\t10:5.2"},
              kDeepLines)},
      // A directory that only the path of a deeper one names.
      {"deep",
       {"notes.txt\t120\t2013.9.18\t22:49.16", "photos\\\t0\t2013.9.1\t10:5.0",
        "a.jpg\t34567\t2013.9.1\t10:5.2", "b.jpg\t1\t2013.9.1\t10:5.2",
        "photos\\pack.zip\\\t5000\t2013.8.30\t9:0.0", "readme.txt\t10\t2013.8.30\t8:59.58"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    WriteFile(List(), ListText("/data", kLines));
    const RunResult run = Delete(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(List()), ListText("/data", c.lines));
  }
}

TEST_F(DeleteTest, ANameNotInTheListChangesNothing) {
  struct Case {
    std::string args;
    std::string missing;
  };
  const Case cases[] = {
      {"nosuch", "nosuch"},
      {"photos/a.jpg photo", "photo"},   // names match whole parts
      {"notes.txt/", "notes.txt/"},      // a file is not a directory
      {"Photos/a.jpg", "Photos/a.jpg"},  // nor is case ignored
      {"photos/pack.zip/x", "photos/pack.zip/x"},
  };
  const std::string text = ListText("/data", kLines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    WriteFile(List(), text);
    const RunResult run = Delete(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lumatree: no entry " + c.missing + " in " + List() + "\n");
    EXPECT_EQ(ReadFile(List()), text);
  }
}

// A list without a source path line may hold absolute entries; they are shown, and named, without
// their drive root.
TEST_F(DeleteTest, RemovesAbsoluteEntriesByTheNamesShown) {
  WriteFile(List(), ListText("", {
                                     "D:\\x\\\t0\t2013.9.1\t10:5.0",
                                     "a.txt\t5\t2013.9.1\t10:5.0",
                                     "b.txt\t6\t2013.9.1\t10:5.0",
                                     "D:\\x\\y\\\t0\t2013.9.1\t10:5.0",
                                     "c.txt\t1\t2013.9.1\t10:5.0",
                                 }));
  const RunResult shown = RunLumatree(dir_, "list " + ShellQuote(List()));
  ASSERT_NE(shown.out.find("  x/a.txt\n"), std::string::npos) << shown.out;

  const RunResult run = Delete("x/a.txt x/y");

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(List()),
            ListText("", {"D:\\x\\\t0\t2013.9.1\t10:5.0", "b.txt\t6\t2013.9.1\t10:5.0"}));
}

}  // namespace
}  // namespace lumatree::testing
