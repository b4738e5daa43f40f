// The names of a pack queried on several threads: handed back in the source's order, each with
// the answer of one query of its full path, whatever the threads and the batch sizes; read only a
// few batches ahead.
#include "listfile/name_queries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listfile/module_state.h"
#include "listfile/pack_driver.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The names of a vector, counting how many were read.
class CountingSource : public NameSource {
 public:
  explicit CountingSource(const std::vector<std::string>& names) : names_(names) {}
  bool Next(std::string* name) override {
    if (read_ >= names_.size()) return false;
    *name = names_[read_++];
    return true;
  }
  size_t read() const { return read_; }

 private:
  const std::vector<std::string>& names_;
  size_t read_ = 0;
};

std::string Describe(std::string_view name, bool found, const platform::FileInfo& info) {
  std::string out(name);
  if (!found) return out + ": -";
  return out + ": " + (info.is_directory ? "directory " : "file ") + std::to_string(info.size) +
         " " + std::to_string(info.mtime);
}

std::vector<std::string> AllAnswers(const std::string& prefix,
                                    const std::vector<std::string>& names,
                                    const NameQueryOptions& options) {
  CountingSource source(names);
  NameQueries queries(prefix, source, options);
  std::vector<std::string> out;
  QueriedName entry;
  while (queries.Next(&entry)) out.push_back(Describe(entry.name, entry.found, entry.info));
  return out;
}

TEST(NameQueriesTest, AnswersComeInTheSourcesOrderWhateverTheThreads) {
  TempDir dir;
  // Folders of files of different sizes, named in the order a host expands them, with names
  // between them that are gone, never queried, or too long, and a folder's names interleaved
  // with another's, so that batches end anywhere and hold more folders than they keep open.
  std::vector<std::string> names;
  for (int f = 0; f < 24; ++f) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%02d", f);
    names.push_back(std::string(folder) + "\\");
    for (int i = 0; i < 12; ++i) {
      const std::string file = "f" + std::to_string(i) + ".txt";
      WriteFile(dir.File(std::string(folder) + "/" + file), std::string(f * 12 + i, 'x'));
      names.push_back(std::string(folder) + "\\" + file);
      if (i % 5 == 0) names.push_back(std::string(folder) + "\\gone" + std::to_string(i));
      if (f > 0 && i % 4 == 0) names.push_back("d00\\f" + std::to_string(i) + ".txt");
    }
    names.push_back(std::string(folder) + "\\tab\there");
    names.push_back("top" + std::to_string(f));
  }
  WriteFile(dir.File("top3"), "three");
  names.push_back(std::string(kMaxPathLength, 'l'));
  const std::string prefix = platform::CorePath(dir.path()) + "\\";

  // One query of the full path per name, as the driver queried them before.
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    if (name.find('\t') != std::string::npos) {
      expected.push_back(name + ": -");
      continue;
    }
    const Result<platform::FileInfo> info =
        platform::QueryFile((prefix + name).substr(0, kMaxPathLength));
    expected.push_back(Describe(name, info.ok(), info.ok() ? info.value() : platform::FileInfo{}));
  }
  ASSERT_EQ(expected[1], "d00\\f0.txt: file 0 " + expected[1].substr(expected[1].rfind(' ') + 1));

  const NameQueryOptions runs[] = {
      {1, 2048, false}, {1, 1, false}, {4, 1, false},    {4, 7, false},
      {3, 64, false},   {8, 5, false}, {0, 2048, false}, {2, 3, true},
  };
  for (const NameQueryOptions& options : runs) {
    SCOPED_TRACE(std::to_string(options.threads) + " threads, batches of " +
                 std::to_string(options.batch_names) + (options.by_full_path ? ", by path" : ""));
    EXPECT_EQ(AllAnswers(prefix, names, options), expected);
  }
}

TEST(NameQueriesTest, ReadsOnlyAFewBatchesAheadAndStopsWhenDestroyed) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("n" + std::to_string(i));
  const std::string prefix = platform::CorePath(dir.path()) + "\\";
  CountingSource source(names);
  {
    NameQueries queries(prefix, source, {4, 10, false});
    QueriedName entry;
    for (int i = 0; i < 25; ++i) {
      ASSERT_TRUE(queries.Next(&entry));
      EXPECT_EQ(entry.name, names[static_cast<size_t>(i)]);
      EXPECT_FALSE(entry.found);
    }
    EXPECT_LE(source.read(), 16u * 10u);  // a few batches of 10
  }  // the workers are stopped and joined here, most names never queried
  EXPECT_LT(source.read(), names.size());
}

}  // namespace
}  // namespace lumatree
