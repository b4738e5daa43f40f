#include "listfile/list_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "listfile/list_line.h"
#include "listfile/list_reader.h"
#include "listfile/module_state.h"
#include "platform/dos_time.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

class StringSink : public LineSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

const uint32_t kT1 = PackDosTime(2013, 9, 18, 22, 49, 16);
const uint32_t kT2 = PackDosTime(2013, 8, 30, 9, 0, 0);

std::string Written(ListTree& tree, int columns = 1) {
  Settings settings;
  settings.ColumnsToList = columns;
  settings.InvalidateLineFormat();
  StringSink sink;
  std::string path;
  tree.Write(sink, settings, path);
  EXPECT_EQ(path, "");
  return sink.text();
}

TEST(AppendListLineTest, MatchesTheLineFormatPrintedByPrintf) {
  const uint32_t times[] = {PackDosTime(2013, 9, 8, 7, 5, 4), PackDosTime(1999, 12, 31, 23, 59, 58),
                            PackDosTime(2013, 0, 0, 0, 0, 0), 0, 0xFFFFFFFEu};
  const uint64_t sizes[] = {0, 1234, 4294967301ull, 18446744073709551615ull};
  for (int columns = 1; columns <= 8; ++columns) {
    for (int zeros = 0; zeros < 32; ++zeros) {
      Settings settings;
      settings.ColumnsToList = columns;
      settings.ZerosInMonths = zeros & 1;
      settings.ZerosInDays = zeros & 2;
      settings.ZerosInHours = zeros & 4;
      settings.ZerosInMinutes = zeros & 8;
      settings.ZerosInSeconds = zeros & 16;
      settings.InvalidateLineFormat();
      const std::string& format = settings.GetLineFormat();
      for (const uint32_t t : times) {
        for (const uint64_t size : sizes) {
          SCOPED_TRACE(format + " " + std::to_string(t) + " " + std::to_string(size));
          const DosTimeFields f = UnpackDosTime(t);
          char expected[256];
          std::snprintf(expected, sizeof expected, format.c_str(), "dir\\name",
                        static_cast<unsigned long long>(size), f.year, f.month, f.day, f.hour,
                        f.minute, f.second);
          std::string line;
          AppendListLine(&line, format, "dir\\", "name", size, t);
          std::string crlf(expected);
          crlf.insert(crlf.size() - 1, "\r");
          ASSERT_EQ(line, crlf);
        }
      }
    }
  }
}

TEST(AppendListLineTest, UnknownTimeWritesNameAndSizeOnly) {
  Settings settings;
  const struct {
    int columns;
    const char* line;
  } cases[] = {{1, "x\t\r\n"}, {2, "x\t7\r\n"}, {3, "x\t7\r\n"}, {8, "x\t7\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    settings.ColumnsToList = c.columns;
    settings.ZerosInHours = true;
    settings.InvalidateLineFormat();
    std::string line;
    AppendListLine(&line, settings.GetLineFormat(), "", "x", 7, kUnknownDosTime);
    EXPECT_EQ(line, c.line);
  }
}

TEST(ListTreeTest, InsertCreatesParentsAndUpdatesInPlace) {
  ListTree tree;
  const NodeIndex c = tree.Insert("", "a\\b\\c.txt", 5, 0, kT1, 0);
  EXPECT_EQ(tree.LastTouchedNode(), c);
  EXPECT_EQ(tree.Name(c), "c.txt");
  const NodeIndex a = tree.FindChild(0, "a\\");
  const NodeIndex b = tree.FindChild(a, "b\\");
  ASSERT_NE(a, kNoNode);
  ASSERT_NE(b, kNoNode);
  for (NodeIndex parent : {a, b}) {
    EXPECT_TRUE(tree.Node(parent).Implicit);
    EXPECT_EQ(tree.Node(parent).SizeLow, 0u);
    EXPECT_EQ(tree.Node(parent).Time, kT1);
  }

  // Inserting a parent itself keeps what is below it the first time...
  EXPECT_EQ(tree.Insert("", "a\\", 0, 0, kT2, 1), a);
  EXPECT_FALSE(tree.Node(a).Implicit);
  EXPECT_EQ(tree.Node(a).Time, kT2);
  EXPECT_NE(tree.FindChild(b, "c.txt"), kNoNode);
  // ...and replaces it with everything below the next time.
  tree.Insert("", "a\\", 0, 0, kT1, 1);
  EXPECT_EQ(tree.FindChild(a, "b\\"), kNoNode);
  EXPECT_EQ(tree.size(), 1u);

  // Case-sensitive names; the same path twice is one node, updated where it stands.
  tree.Insert("", "A\\", 0, 0, kT1, 1);
  tree.Insert("", "x.txt", 1, 0, kT1, 0);
  tree.Insert("", "y.txt", 2, 0, kT1, 0);
  tree.Insert("", "x.txt", 3, 0, kT2, 0);
  EXPECT_EQ(Written(tree, 2), "x.txt\t3\r\ny.txt\t2\r\na\\\t0\r\nA\\\t0\r\n");

  // The prefix is part of the path.
  tree.Insert("sub\\", "z.txt", 1, 0, kT1, 0);
  EXPECT_NE(tree.FindChild(tree.FindChild(0, "sub\\"), "z.txt"), kNoNode);
}

TEST(ListTreeTest, WritesFilesFirstThenEachDirectory) {
  ListTree tree;
  tree.Insert("", "x.txt", 1, 0, kT1, 0);
  tree.Insert("", "a\\", 0, 0, kT1, 1);
  tree.Insert("", "a\\c.txt", 2, 0, kT1, 0);
  tree.Insert("", "a\\b\\", 0, 0, kT1, 1);
  tree.Insert("", "a\\b\\d.txt", 3, 0, kT1, 0);
  tree.Insert("", "y.txt", 4, 0, kT1, 0);
  EXPECT_EQ(Written(tree), "x.txt\t\r\ny.txt\t\r\na\\\t\r\nc.txt\t\r\na\\b\\\t\r\nd.txt\t\r\n");
  EXPECT_EQ(Written(tree, 8),
            "x.txt\t1\t2013.9.18\t22:49.16\r\n"
            "y.txt\t4\t2013.9.18\t22:49.16\r\n"
            "a\\\t0\t2013.9.18\t22:49.16\r\n"
            "c.txt\t2\t2013.9.18\t22:49.16\r\n"
            "a\\b\\\t0\t2013.9.18\t22:49.16\r\n"
            "d.txt\t3\t2013.9.18\t22:49.16\r\n");
}

TEST(ListTreeTest, ArchivesListedAsFilesAndUnknownTimes) {
  ListTree tree;
  tree.Insert("", "pack.zip\\", 5000, 0, kT2, 1);
  tree.Node(tree.LastTouchedNode()).ListedAsFile = true;
  tree.Insert("", "nodate.txt", 9, 0, kUnknownDosTime, 0);
  EXPECT_EQ(Written(tree, 8), "pack.zip\t5000\t2013.8.30\t9:0.0\r\nnodate.txt\t9\r\n");
  // Writing leaves the tree as it was: the archive is found under its name, and written alike.
  EXPECT_NE(tree.Find("", "pack.zip\\"), kNoNode);
  EXPECT_EQ(Written(tree, 8), "pack.zip\t5000\t2013.8.30\t9:0.0\r\nnodate.txt\t9\r\n");
}

TEST(ListTreeTest, DriveRoots) {
  ListTree tree;
  tree.Insert("", "D:\\dir\\x.txt", 1, 0, kT1, 0);
  tree.Insert("", "top.txt", 1, 0, kT1, 0);
  // Only directories below the drive root: no line for the root itself.
  EXPECT_EQ(Written(tree), "top.txt\t\r\nD:\\dir\\\t\r\nx.txt\t\r\n");
  // Files directly below it: a line names the drive root first, so that they read back there.
  tree.Insert("", "D:\\y.txt", 2, 0, kT1, 0);
  tree.Insert("", "E:\\z.txt", 3, 0, kT1, 0);
  EXPECT_EQ(Written(tree),
            "top.txt\t\r\nD:\\\t\r\ny.txt\t\r\nD:\\dir\\\t\r\nx.txt\t\r\nE:\\\t\r\nz.txt\t\r\n");
}

TEST(ListTreeTest, RemoveTakesTheSubtreeAndLeavesParents) {
  ListTree tree;
  tree.Insert("", "photos\\a.jpg", 1, 0, kT1, 0);
  tree.Insert("", "photos\\sub\\b.jpg", 1, 0, kT1, 0);
  tree.Insert("", "other.txt", 1, 0, kT1, 0);
  EXPECT_TRUE(tree.Remove("photos\\nosuch\\x"));  // nothing below matches: no change
  EXPECT_FALSE(tree.Remove("photos"));            // a directory needs its backslash
  EXPECT_FALSE(tree.Remove("nosuch.txt"));
  EXPECT_EQ(tree.size(), 5u);
  EXPECT_TRUE(tree.Remove("photos\\sub\\"));
  EXPECT_TRUE(tree.Remove("photos\\a.jpg"));
  EXPECT_EQ(Written(tree), "other.txt\t\r\nphotos\\\t\r\n");
  // A removed name can come back, at the end of its chain.
  tree.Insert("", "photos\\a.jpg", 1, 0, kT1, 0);
  tree.Insert("", "first.txt", 1, 0, kT1, 0);
  EXPECT_TRUE(tree.Remove("other.txt"));
  EXPECT_EQ(Written(tree), "first.txt\t\r\nphotos\\\t\r\na.jpg\t\r\n");
}

// Lines of one column for these names, in this order.
std::string FileLines(const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) lines += name + "\t\r\n";
  return lines;
}

// Siblings removed at the chain's head, middle or end leave the others in order of creation, and
// a name inserted afterwards goes to the end.
TEST(ListTreeTest, RemovedSiblingsLeaveTheChainInOrder) {
  const struct {
    std::vector<std::string> removed;
    std::vector<std::string> left;
  } cases[] = {
      {{"a"}, {"b", "c", "d"}},   {{"d"}, {"a", "b", "c"}},   {{"b"}, {"a", "c", "d"}},
      {{"a", "b"}, {"c", "d"}},   {{"d", "c"}, {"a", "b"}},   {{"a", "d"}, {"b", "c"}},
      {{"b", "a", "d", "c"}, {}}, {{"c", "a", "b", "d"}, {}},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& name : c.removed) trace += name;
    SCOPED_TRACE(trace);
    ListTree tree;
    for (const char* name : {"a", "b", "c", "d"}) tree.Insert("", name, 1, 0, kT1, 0);
    for (const std::string& name : c.removed) EXPECT_TRUE(tree.Remove(name));
    EXPECT_EQ(Written(tree), FileLines(c.left));
    tree.Insert("", "z", 1, 0, kT1, 0);
    tree.Insert("", "a", 1, 0, kT1, 0);  // where it stands, or at the end when it was removed
    std::vector<std::string> after = c.left;
    after.push_back("z");
    if (after.front() != "a") after.push_back("a");
    EXPECT_EQ(Written(tree), FileLines(after));
    EXPECT_EQ(tree.size(), after.size());
  }
}

// Deleting a big folder entry by entry, from either end, costs the same per entry.
TEST(ListTreeTest, RemovingEveryEntryOfABigFolderStaysFast) {
  constexpr int kFiles = 200000;
  for (const bool from_the_end : {false, true}) {
    SCOPED_TRACE(from_the_end);
    ListTree tree;
    for (int i = 0; i < kFiles; ++i) tree.Insert("", "dir\\f" + std::to_string(i), 1, 0, kT1, 0);
    tree.Insert("", "dir\\sub\\kept", 1, 0, kT1, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kFiles; ++n) {
      const int i = from_the_end ? kFiles - 1 - n : n;
      ASSERT_TRUE(tree.Remove("dir\\f" + std::to_string(i)));
    }
    // A walk along the siblings to unlink each one would take minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    tree.Insert("", "dir\\last", 1, 0, kT1, 0);
    EXPECT_EQ(Written(tree), "dir\\\t\r\nlast\t\r\ndir\\sub\\\t\r\nkept\t\r\n");
    EXPECT_EQ(tree.size(), 4u);
  }
}

// An insert starts below the directories the previous one passed through when its path begins
// with them. Each sequence is run twice, the second time with an insert of an unrelated path
// before every step, so that every step walks from the root; both must leave the same tree.
TEST(ListTreeTest, InsertsResumingThePreviousWalkMatchWalksFromTheRoot) {
  struct Step {
    const char* path;  // nullptr: remove `removed`
    const char* removed = nullptr;
  };
  const std::vector<std::vector<Step>> sequences = {
      // A file named as a directory's prefix, and a directory whose name extends another's.
      {{"a\\b\\c.txt"}, {"a\\b"}, {"a\\bc\\d.txt"}, {"a\\b\\e.txt"}, {"a\\b\\"}},
      // A directory inserted again drops what was below it; its children come back afresh.
      {{"a\\b\\c\\d.txt"}, {"a\\b\\"}, {"a\\b\\"}, {"a\\b\\c\\x.txt"}, {"a\\b\\c\\"}},
      // Removing forgets the walk: the removed directory is created anew.
      {{"a\\b\\c.txt"}, {nullptr, "a\\b\\"}, {"a\\b\\d.txt"}, {nullptr, "a\\"}, {"a\\b\\e.txt"}},
      // The same path many times, and paths that leave the previous one early.
      {{"x\\y\\z\\"}, {"x\\y\\z\\"}, {"x\\y\\w.txt"}, {"x\\q\\"}, {"x\\y\\z\\f"}, {"x\\"}},
      // A doubled backslash is a component of its own.
      {{"a\\\\b.txt"}, {"a\\\\c.txt"}, {"a\\"}, {"a\\\\b.txt"}},
  };
  for (size_t i = 0; i < sequences.size(); ++i) {
    SCOPED_TRACE(i);
    ListTree resumed;
    ListTree from_root;
    for (const Step& step : sequences[i]) {
      from_root.Insert("", "\x01\\", 0, 0, kT2, 1);
      if (step.path == nullptr) {
        resumed.Remove(step.removed);
        from_root.Remove(step.removed);
      } else {
        const NodeIndex a = resumed.Insert("", step.path, 1, 0, kT1, 0);
        const NodeIndex b = from_root.Insert("", step.path, 1, 0, kT1, 0);
        EXPECT_EQ(resumed.Name(a), from_root.Name(b)) << step.path;
      }
    }
    from_root.Remove("\x01\\");
    EXPECT_EQ(resumed.size(), from_root.size());
    EXPECT_EQ(Written(resumed, 2), Written(from_root, 2));
  }
}

TEST(ListTreeTest, ManySiblingsAndDeepPathsStayFast) {
  ListTree tree;
  const auto start = std::chrono::steady_clock::now();
  std::string name;
  for (int i = 0; i < 300000; ++i) {
    name = "dir\\file" + std::to_string(i);
    tree.Insert("", name, 1, 0, kT1, 0);
  }
  for (int i = 0; i < 300000; i += 3) {
    name = "dir\\file" + std::to_string(i);
    tree.Insert("", name, 2, 0, kT1, 0);  // updates find their node through the index
  }
  // A walk along 300,000 siblings per insert would take minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(tree.size(), 300001u);

  // 4,000 levels: written without running out of stack.
  std::string deep;
  for (int i = 0; i < 4000; ++i) deep += "d\\";
  ListTree deep_tree;
  deep_tree.Insert("", deep + "leaf", 1, 0, kT1, 0);
  const std::string text = Written(deep_tree);
  EXPECT_NE(text.find(deep + "\t\r\nleaf\t\r\n"), std::string::npos);
}

TEST(LoadListFileTest, WrittenListsReadBackTheSame) {
  testing::TempDir dir;
  const std::string original =
      "C:\\Data\\\r\n"
      "notes.txt\t120\t2013.9.18\t22:49.16\r\n"
      "nodate\t5\r\n"
      "photos\\\t0\t2013.9.1\t10:5.0\r\n"
      "a.jpg\t34567\t2013.9.1\t10:5.2\r\n"
      "photos\\pack.zip\\\t5000\t2013.8.30\t9:0.0\r\n"
      "readme.txt\t10\t2013.8.30\t8:59.58\r\n"
      "D:\\\t\r\n"
      "abs.txt\t4294967301\t2013.8.29\t7:0.0\r\n";
  testing::WriteFile(dir.File("l.lst"), original);
  ModuleState state;
  int open_result = 0;
  auto stream = OpenListFile(state, platform::CorePath(dir.File("l.lst")), 0, &open_result);
  ASSERT_TRUE(stream);
  std::unique_ptr<ListTree> tree;
  ASSERT_OK(LoadListFile(state, &tree, *stream));
  EXPECT_FALSE(state.LoadingList);
  EXPECT_EQ(state.SourcePathLine, "C:\\Data\\");
  EXPECT_EQ(state.Settings.ColumnsToList, 8);
  StringSink sink;
  std::string path;
  tree->Write(sink, state.Settings, path);
  EXPECT_EQ("C:\\Data\\\r\n" + sink.text(), original);
}

TEST(LoadListFileTest, HostileListsLoadAndWriteSafely) {
  testing::TempDir dir;
  std::mt19937 random(11);
  const char alphabet[] = "a\\\\:D\t\r\n.05 ";
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const size_t length = random() % 30000;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    if (round == 0) text = std::string(20000, '\\') + "\t1\r\n" + std::string(9000, 'x');
    testing::WriteFile(dir.File("h.lst"), text);
    ModuleState state;
    int open_result = 0;
    auto stream = OpenListFile(state, platform::CorePath(dir.File("h.lst")), 0, &open_result);
    ASSERT_TRUE(stream);
    std::unique_ptr<ListTree> tree;
    ASSERT_OK(LoadListFile(state, &tree, *stream));
    StringSink sink;
    std::string path;
    tree->Write(sink, state.Settings, path);
    // Every written line fits a line buffer, so the list reads back the way it was written.
    size_t start = 0;
    while (start < sink.text().size()) {
      const size_t end = sink.text().find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      ASSERT_LE(end - start, 8191u);
      start = end + 2;
    }
  }
}

}  // namespace
}  // namespace lumatree
