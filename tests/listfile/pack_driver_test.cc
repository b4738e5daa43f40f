#include "listfile/pack_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lumatree/packer_api.h"
#include "platform/dos_time.h"
#include "platform/platform.h"
#include "settings/dialog_seam.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// 2013-09-18 22:49:16 in the tests' zone (CEST).
constexpr int64_t kMtime = 1379537356;

// Answers message boxes and the list-this-archive question as a user would, and records the
// questions.
struct ScriptedSeam : platform::SystemSeam, DialogSeam {
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    asked.push_back(std::string(caption) + ": " + std::string(text));
    EXPECT_EQ(flags & 0xF, platform::kMbYesNoCancel);
    return answer;
  }
  int AskListArchive(std::string_view question, std::string_view name) override {
    EXPECT_EQ(question, "Should I list the contents of this file?");
    archives_asked.emplace_back(name);
    return list_answer;
  }
  int answer = 0;
  std::vector<std::string> asked;
  int list_answer = -1;
  std::vector<std::string> archives_asked;
};

class PackDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetSeam(&seam_);
    SetDialogs(&seam_);
    state_.Settings.SettingsPath = platform::CorePath(dir_.File("Lumatree.ini"));
    state_.ProcessDataCallback = [this](const char* name, int size) {
      progress_.emplace_back(name != nullptr ? name : "(null)", size);
      return cancel_at_ >= 0 && static_cast<int>(progress_.size()) > cancel_at_ ? 0 : 1;
    };
  }
  void TearDown() override {
    SetDialogs(nullptr);
    platform::SetSeam(nullptr);
  }

  // A file below src/ with a known time.
  void MakeFile(const std::string& name, const std::string& data = "data") {
    WriteFile(dir_.File("src/" + name), data);
    Touch(name);
  }
  void Touch(const std::string& name) {
    ASSERT_OK(platform::SetFileTime(platform::CorePath(dir_.File("src/" + name)), kMtime));
  }
  std::string Source() const { return platform::CorePath(dir_.File("src")) + "\\"; }
  std::string List() const { return platform::CorePath(dir_.File("list.lst")); }

  int Pack(const std::vector<std::string>& names, const char* sub_path = nullptr) {
    return PackFiles(state_, List(), sub_path, Source(), names);
  }

  TempDir dir_;
  ScriptedSeam seam_;
  ModuleState state_;
  std::vector<std::pair<std::string, int>> progress_;
  int cancel_at_ = -1;
};

TEST_F(PackDriverTest, NewListHoldsTheSourcePathAndTheSelection) {
  MakeFile("notes.txt", "hello");
  MakeFile("photos/a.jpg", "jpeg!");
  Touch("photos");
  ASSERT_EQ(Pack({"notes.txt", "photos", "photos\\a.jpg"}), kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("list.lst")), Source() +
                                                 "\r\n"
                                                 "notes.txt\t5\t2013.9.18\t22:49.16\r\n"
                                                 "photos\\\t0\t2013.9.18\t22:49.16\r\n"
                                                 "a.jpg\t5\t2013.9.18\t22:49.16\r\n");
  // Before and after each name; a directory is reported back with its backslash.
  EXPECT_EQ(progress_, (std::vector<std::pair<std::string, int>>{{"notes.txt", 0},
                                                                 {"notes.txt", 5},
                                                                 {"photos", 0},
                                                                 {"photos\\", 0},
                                                                 {"photos\\a.jpg", 0},
                                                                 {"photos\\a.jpg", 5}}));
  EXPECT_FALSE(state_.ActiveTree);

  // An empty selection on a new list writes the source path line alone; one without its
  // trailing backslash gets it, so that it reads back as the source path.
  std::string source = Source();
  source.pop_back();
  ASSERT_EQ(PackFiles(state_, platform::CorePath(dir_.File("empty.lst")), nullptr, source, {}),
            kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("empty.lst")), Source() + "\r\n");
}

TEST_F(PackDriverTest, AddingKeepsTheListsSourcePathAndReplacesADirectory) {
  WriteFile(dir_.File("list.lst"),
            "C:\\Old\\\r\nkeep.txt\t1\t2000.1.1\t0:0.0\r\nphotos\\\t0\t2000.1.1\t0:0.0\r\n"
            "gone.jpg\t1\t2000.1.1\t0:0.0\r\n");
  MakeFile("photos/new.jpg");
  Touch("photos");
  ASSERT_EQ(Pack({"photos\\", "photos\\new.jpg"}), kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("list.lst")),
            "C:\\Old\\\r\n"
            "keep.txt\t1\t2000.1.1\t0:0.0\r\n"
            "photos\\\t0\t2013.9.18\t22:49.16\r\n"
            "new.jpg\t4\t2013.9.18\t22:49.16\r\n");
}

TEST_F(PackDriverTest, SubPathAndNamesLeftOut) {
  MakeFile("a.txt");
  // A vanished name, and names no list line can hold, are left out. (Windows has no files of such
  // names; a host may pass them all the same.)
#ifndef _WIN32
  MakeFile("tab\there");
  MakeFile("line\nbreak");
  MakeFile("carriage\rreturn");
#endif
  ASSERT_EQ(
      Pack({"a.txt", "vanished.txt", "tab\there", "line\nbreak", "carriage\rreturn"}, "inner\\dir"),
      kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("list.lst")), Source() +
                                                 "\r\n"
                                                 "inner\\\t0\t2013.9.18\t22:49.16\r\n"
                                                 "inner\\dir\\\t0\t2013.9.18\t22:49.16\r\n"
                                                 "a.txt\t4\t2013.9.18\t22:49.16\r\n");
}

TEST_F(PackDriverTest, ColumnCountQuestion) {
  const std::string three_columns = "C:\\D\\\r\nold.txt\t7\t2001\r\n";
  MakeFile("new.txt");
  const struct {
    int answer;
    int result;
    const char* list;
  } cases[] = {
      {platform::kIdYes, kPackerOk, "C:\\D\\\r\nold.txt\t7\t2001\r\nnew.txt\t4\t2013\r\n"},
      {platform::kIdNo, kPackerOk,
       "C:\\D\\\r\nold.txt\t7\t2001.0.0\t0:0.0\r\nnew.txt\t4\t2013.9.18\t22:49.16\r\n"},
      {platform::kIdCancel, kPackerEAborted, nullptr},
      {0, kPackerEAborted, nullptr},  // no terminal: the box cannot be shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    WriteFile(dir_.File("list.lst"), three_columns);
    seam_.answer = c.answer;
    seam_.asked.clear();
    EXPECT_EQ(Pack({"new.txt"}), c.result);
    EXPECT_EQ(ReadFile(dir_.File("list.lst")), c.list != nullptr ? c.list : three_columns);
    ASSERT_EQ(seam_.asked.size(), 1u);
    EXPECT_EQ(seam_.asked[0],
              "Lumatree - Question: You chose to list 8 columns but this file has 3 columns.\n"
              "Do you wish to keep file's number of columns (3)?");
  }
  // A new list never asks, and a count adopted from an earlier list does not carry over to it:
  // there is no settings file, so the default of eight columns applies.
  seam_.asked.clear();
  ASSERT_EQ(
      PackFiles(state_, platform::CorePath(dir_.File("new.lst")), nullptr, Source(), {"new.txt"}),
      kPackerOk);
  EXPECT_TRUE(seam_.asked.empty());
  EXPECT_EQ(ReadFile(dir_.File("new.lst")), Source() + "\r\nnew.txt\t4\t2013.9.18\t22:49.16\r\n");
  // Nor does a list whose entries were all deleted: it has no column count to keep.
  WriteFile(dir_.File("emptied.lst"), "C:\\D\\\r\n");
  ASSERT_EQ(PackFiles(state_, platform::CorePath(dir_.File("emptied.lst")), nullptr, Source(),
                      {"new.txt"}),
            kPackerOk);
  EXPECT_TRUE(seam_.asked.empty());
  EXPECT_EQ(ReadFile(dir_.File("emptied.lst")), "C:\\D\\\r\nnew.txt\t4\t2013.9.18\t22:49.16\r\n");
}

TEST_F(PackDriverTest, OnlyDirectoriesKeepsLoadedFileLines) {
  WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\r\nListOnlyDirectories=yes\r\n");
  WriteFile(dir_.File("list.lst"), "C:\\D\\\r\nloaded.txt\t1\t2000.1.1\t0:0.0\r\n");
  MakeFile("d/x.txt");
  Touch("d");
  ASSERT_EQ(Pack({"d\\", "d\\x.txt"}), kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("list.lst")),
            "C:\\D\\\r\nloaded.txt\t1\t2000.1.1\t0:0.0\r\nd\\\t0\t2013.9.18\t22:49.16\r\n");
}

TEST_F(PackDriverTest, CancelAndFailuresLeaveTheListAsItWas) {
  const std::string before = "C:\\D\\\r\nold.txt\t1\t2000.1.1\t0:0.0\r\n";
  MakeFile("a.txt");
  MakeFile("b.txt");
  for (int cancel_at : {0, 1, 3}) {
    SCOPED_TRACE(cancel_at);
    WriteFile(dir_.File("list.lst"), before);
    cancel_at_ = cancel_at;
    progress_.clear();
    EXPECT_EQ(Pack({"a.txt", "b.txt"}), kPackerEAborted);
    EXPECT_EQ(ReadFile(dir_.File("list.lst")), before);
    EXPECT_FALSE(state_.ActiveTree);
  }
  cancel_at_ = -1;

  // A list that exists but cannot be read is never overwritten.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("dir.lst")));
  EXPECT_EQ(
      PackFiles(state_, platform::CorePath(dir_.File("dir.lst")), nullptr, Source(), {"a.txt"}),
      kPackerEOpen);
  EXPECT_EQ(PackFiles(state_, "\\proc\\self\\mem", nullptr, Source(), {"a.txt"}), kPackerEOpen);

  // A full disk while writing: 19, and the old list stays whole.
  if (!testing::HaveFileSizeLimit()) return;
  WriteFile(dir_.File("list.lst"), before);
  int result;
  {
    testing::FileSizeLimit full_disk(40);
    result = Pack({"a.txt", "b.txt"});
  }
  EXPECT_EQ(result, kPackerEWrite);
  EXPECT_EQ(ReadFile(dir_.File("list.lst")), before);
}

// A ZIP lister stand-in: lists two entries of "good.zip", nothing of any other archive, and
// cancels inside "cancel.zip".
int FakeZipLister(ModuleState& state, const ArchiveToList& archive) {
  ListerOutput out(state);
  if (archive.path.ends_with("good.zip")) {
    if (!out.Add("readme.txt", 10, PackDosTime(2013, 8, 30, 8, 59, 58), false)) return -1;
    if (!out.Add("docs\\", 0, PackDosTime(2013, 8, 29, 7, 0, 0), true)) return -1;
    return out.count();
  }
  if (archive.path.ends_with("cancel.zip")) return -1;
  return 0;
}

TEST_F(PackDriverTest, ArchivesGoThroughTheirListers) {
  ListerTable listers = DefaultListers();
  listers[kKindZip] = FakeZipLister;
  MakeFile("good.zip", std::string(300, 'z'));
  MakeFile("bad.zip", "not a zip");
  ASSERT_EQ(PackFiles(state_, List(), nullptr, Source(), {"good.zip", "bad.zip"}, listers),
            kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("list.lst")), Source() +
                                                 "\r\n"
                                                 "bad.zip\t9\t2013.9.18\t22:49.16\r\n"
                                                 "good.zip\\\t300\t2013.9.18\t22:49.16\r\n"
                                                 "readme.txt\t10\t2013.8.30\t8:59.58\r\n"
                                                 "good.zip\\docs\\\t0\t2013.8.29\t7:0.0\r\n");
  EXPECT_EQ(progress_, (std::vector<std::pair<std::string, int>>{{"good.zip", 0},
                                                                 {"(null)", 0},
                                                                 {"(null)", 0},
                                                                 {"good.zip\\", 300},
                                                                 {"bad.zip", 0},
                                                                 {"bad.zip\\", 9}}));

  // With empty archives kept as directories, the unreadable one is an empty directory line.
  WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\r\nListEmptyArchives=yes\r\n");
  ASSERT_EQ(PackFiles(state_, platform::CorePath(dir_.File("empty.lst")), nullptr, Source(),
                      {"bad.zip"}, listers),
            kPackerOk);
  EXPECT_EQ(ReadFile(dir_.File("empty.lst")),
            Source() + "\r\nbad.zip\\\t9\t2013.9.18\t22:49.16\r\n");

  // With archives not listed, or the extension never listed, the lister is not called.
  for (const char* options : {"ListArchives=no", "ListNever=zip", "ListOnlyDirectories=yes"}) {
    SCOPED_TRACE(options);
    WriteFile(dir_.File("Lumatree.ini"), std::string("[ListingOptions]\r\n") + options + "\r\n");
    std::remove(dir_.File("off.lst").c_str());
    ASSERT_EQ(PackFiles(state_, platform::CorePath(dir_.File("off.lst")), nullptr, Source(),
                        {"good.zip"}, listers),
              kPackerOk);
    EXPECT_EQ(ReadFile(dir_.File("off.lst")), Source() + "\r\n" +
                                                  (std::string(options) == "ListOnlyDirectories=yes"
                                                       ? ""
                                                       : "good.zip\t300\t2013.9.18\t22:49.16\r\n"));
  }

  // A lister's cancel cancels the whole operation.
  WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\r\nListOnlyDirectories=no\r\n");
  MakeFile("cancel.zip");
  EXPECT_EQ(PackFiles(state_, List(), nullptr, Source(), {"cancel.zip"}, listers), kPackerEAborted);
}

// Every kind of name the file system and the hosts give, packed with the names queried through
// their folders on several threads and packed with one query of the full path each (as they were
// queried before): the same list, the same progress reports in the same order.
TEST_F(PackDriverTest, QueriesThroughFoldersOnThreadsGiveTheListOfQueriesByPath) {
  ListerTable listers = DefaultListers();
  listers[kKindZip] = FakeZipLister;
  MakeFile("a.txt", "abc");
  MakeFile("d/x.txt", "xx");
  MakeFile("d/e/good.zip", "zip");
  for (int i = 0; i < 40; ++i) MakeFile("many/m" + std::to_string(i) + ".txt", std::string(i, 'm'));
  for (const char* folder : {"d", "d/e", "many"}) Touch(folder);
  std::vector<std::string> names = {"a.txt", "d\\", "d\\x.txt", "d\\e\\", "d\\e\\good.zip"};
  for (int i = 0; i < 40; ++i) {
    names.push_back("many\\m" + std::to_string(i) + ".txt");
    if (i % 8 == 0) names.push_back("d\\x.txt");  // a folder met again after others
  }
  const std::vector<std::string> odd = {
      "gone.txt",                                            // vanished since the host listed it
      "gone\\x.txt",                                         // and its folder with it
      "a.txt\\",                                             // a file named as a directory
      "\\a.txt",                                             // a backslash too many, before
      "d\\\\x.txt",                                          // and inside
      "d\\..\\a.txt",                                        // a walk up
      "d\\e\\..\\x.txt",                                     //
      "",                                                    // the source folder itself
      "many\\m1.txt\\x",                                     // a file taken for a folder
      std::string(kMaxPathLength + 10, 'n'),                 // cut at the path limit
      "d\\" + std::string(kMaxPathLength, 'p') + "\\x.txt",  //
  };
  names.insert(names.end(), odd.begin(), odd.end());
#ifndef _WIN32
  MakeFile("tab\there");
  MakeFile("line\nbreak");
  names.push_back("tab\there");
  names.push_back("line\nbreak");
  std::filesystem::create_directory_symlink("d", dir_.File("src/link-to-d"));
  std::filesystem::create_symlink("missing", dir_.File("src/dangling"));
  std::filesystem::create_symlink("loop", dir_.File("src/loop"));
  for (const char* name : {"link-to-d", "link-to-d\\", "link-to-d\\x.txt", "link-to-d\\e\\good.zip",
                           "dangling", "loop", "loop\\x"}) {
    names.push_back(name);
  }
  // A file whose full path is longer than the system takes, in a folder whose own path is not:
  // it is not found, however it is asked for.
  const testing::DeepFile deep(dir_.File("src"), PATH_MAX - 100, 200);
  std::string deep_name;
  for (const std::string& folder : deep.folders()) {
    deep_name += folder + "\\";
    names.push_back(deep_name);
  }
  names.push_back(deep_name + deep.leaf());
#endif

  // One query of the full path per name, today's way.
  ASSERT_EQ(PackFiles(state_, List(), nullptr, Source(), names, listers, {1, 2048, true}),
            kPackerOk);
  const std::string reference = ReadFile(dir_.File("list.lst"));
  const auto reference_progress = progress_;
  // What the reference holds, so that agreeing with it is not all there is to it.
  for (const char* line : {"\r\na.txt\t3\t", "\r\nd\\e\\good.zip\\\t3\t", "\r\nm39.txt\t39\t",
                           "\r\nreadme.txt\t10\t", "\r\nd\\..\\\t0\t"}) {
    EXPECT_NE(reference.find(line), std::string::npos) << line;
  }
  const std::string absent[] = {"gone",
                                "tab",
                                "line",
                                "dangling",
                                "loop",
                                std::string(201, 'n'),
                                std::string(201, 'p'),
                                std::string(200, 'f') + "\t"};
  for (const std::string& text : absent) {
    EXPECT_EQ(reference.find(text), std::string::npos) << text;
  }
#ifndef _WIN32
  EXPECT_NE(reference.find("\r\nlink-to-d\\\t0\t"), std::string::npos);
#endif

  const NameQueryOptions runs[] = {{4, 3, false}, {2, 1, false}, {1, 2048, false}, {}};
  for (const NameQueryOptions& options : runs) {
    SCOPED_TRACE(std::to_string(options.threads) + " threads, batches of " +
                 std::to_string(options.batch_names));
    std::remove(dir_.File("list.lst").c_str());
    progress_.clear();
    ASSERT_EQ(PackFiles(state_, List(), nullptr, Source(), names, listers, options), kPackerOk);
    EXPECT_EQ(ReadFile(dir_.File("list.lst")), reference);
    EXPECT_EQ(progress_, reference_progress);
  }
}

// A cancel among names queried on several threads ends the pack at once: no report after it, and
// the list as it was.
TEST_F(PackDriverTest, ACancelStopsTheQueriesOnEveryThread) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("f" + std::to_string(i));
    MakeFile(names.back());
  }
  const std::string before = "C:\\D\\\r\nold.txt\t1\t2000.1.1\t0:0.0\r\n";
  for (int cancel_at : {0, 7, 150, 599}) {
    SCOPED_TRACE(cancel_at);
    WriteFile(dir_.File("list.lst"), before);
    cancel_at_ = cancel_at;
    progress_.clear();
    EXPECT_EQ(PackFiles(state_, List(), nullptr, Source(), names, DefaultListers(), {4, 4, false}),
              kPackerEAborted);
    EXPECT_EQ(progress_.size(), static_cast<size_t>(cancel_at) + 1);
    EXPECT_EQ(ReadFile(dir_.File("list.lst")), before);
  }
}

// The kind of a file is told from its name's last part where that gives what the full path gives,
// and from the full path where it does not: a key of the longest length can match a suffix that
// starts in a folder's name, when the folder's name runs on past the key.
TEST_F(PackDriverTest, KindsAreThoseOfTheFullPath) {
  ListerTable listers = DefaultListers();
  std::vector<std::string> listed;
  static std::vector<std::string>* g_listed = nullptr;
  g_listed = &listed;
  listers[kKindZip] = [](ModuleState&, const ArchiveToList& archive) {
    g_listed->push_back(archive.path);
    return 0;
  };
  const std::string longest(kMaxExtensionName, 'x');
  const std::string folder = "d." + longest + "more";
  MakeFile(folder + "/inner.txt");
  MakeFile(folder + "/a.zip");
  MakeFile("dotted.dir/b.txt");
  MakeFile("dotted.dir/c.ZIP");
  Touch(folder);
  Touch("dotted.dir");
  const std::vector<std::string> names = {folder + "\\",       folder + "\\inner.txt",
                                          folder + "\\a.zip",  "dotted.dir\\",
                                          "dotted.dir\\b.txt", "dotted.dir\\c.ZIP"};
  const struct {
    std::string settings;
    std::vector<std::string> listed;
  } cases[] = {
      {"", {folder + "\\a.zip", "dotted.dir\\c.ZIP"}},
      // The folder's name holds ".xxx...x" (the longest key) cut where the key ends: everything
      // below it is an archive, as the full path has always said.
      {"[EquivalentExtensions]\r\nzip=" + longest + "\r\n",
       {folder + "\\inner.txt", folder + "\\a.zip", "dotted.dir\\c.ZIP"}},
      // A key with a backslash matches across a folder's end.
      {"[EquivalentExtensions]\r\nzip=dir\\b.txt\r\n",
       {folder + "\\a.zip", "dotted.dir\\b.txt", "dotted.dir\\c.ZIP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteFile(dir_.File("Lumatree.ini"), c.settings);
    std::remove(dir_.File("list.lst").c_str());
    listed.clear();
    ASSERT_EQ(PackFiles(state_, List(), nullptr, Source(), names, listers), kPackerOk);
    std::vector<std::string> want;
    for (const std::string& name : c.listed) want.push_back(Source() + name);
    EXPECT_EQ(listed, want);
  }
}

TEST_F(PackDriverTest, ListAskQuestionsAndAnswersForAllOfAType) {
  ListerTable listers = DefaultListers();
  listers[kKindZip] = FakeZipLister;
  WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\r\nListAsk=zip\r\n");
  MakeFile("a.ZIP", "not read");
  MakeFile("good.zip", "zip");
  MakeFile("plain.txt");
  const auto listed = [&](const std::string& name) {
    return ReadFile(dir_.File("list.lst")).find(name + "\\\t") != std::string::npos;
  };

  // Yes for all of this type: asked for a.ZIP only; good.zip is listed without a question.
  seam_.list_answer = 2;
  ASSERT_EQ(
      PackFiles(state_, List(), nullptr, Source(), {"a.ZIP", "plain.txt", "good.zip"}, listers),
      kPackerOk);
  EXPECT_EQ(seam_.archives_asked, std::vector<std::string>{"a.ZIP"});
  EXPECT_TRUE(listed("good.zip"));

  // The next operation asks again; no for all of this type catalogues both as plain files.
  std::remove(dir_.File("list.lst").c_str());
  seam_.archives_asked.clear();
  seam_.list_answer = 3;
  ASSERT_EQ(PackFiles(state_, List(), nullptr, Source(), {"a.ZIP", "good.zip"}, listers),
            kPackerOk);
  EXPECT_EQ(seam_.archives_asked, std::vector<std::string>{"a.ZIP"});
  EXPECT_FALSE(listed("good.zip"));

  // Per archive: no, then a question that cannot be shown (which lists).
  std::remove(dir_.File("list.lst").c_str());
  seam_.archives_asked.clear();
  seam_.list_answer = 1;
  ASSERT_EQ(PackFiles(state_, List(), nullptr, Source(), {"good.zip"}, listers), kPackerOk);
  EXPECT_FALSE(listed("good.zip"));
  std::remove(dir_.File("list.lst").c_str());
  seam_.list_answer = -1;
  ASSERT_EQ(PackFiles(state_, List(), nullptr, Source(), {"good.zip"}, listers), kPackerOk);
  EXPECT_TRUE(listed("good.zip"));
  EXPECT_EQ(seam_.archives_asked, (std::vector<std::string>{"good.zip", "good.zip"}));
}

TEST_F(PackDriverTest, FileTimesOutsideTheDosRangeAreClamped) {
  EXPECT_EQ(DosTimeOfFileTime(0), PackDosTime(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(DosTimeOfFileTime(4354819200), PackDosTime(2107, 12, 31, 23, 59, 58));  // 2108
  EXPECT_EQ(DosTimeOfFileTime(kMtime), PackDosTime(2013, 9, 18, 22, 49, 16));
  // Times no calendar reaches, as a damaged archive header gives them.
  for (const int64_t far_back : {INT64_MIN, INT64_MIN + 899, int64_t{-9'223'372'036'854'000'000}}) {
    EXPECT_EQ(DosTimeOfFileTime(far_back), PackDosTime(1980, 1, 1, 0, 0, 0)) << far_back;
  }
  for (const int64_t far_ahead : {INT64_MAX, int64_t{1} << 60}) {
    EXPECT_EQ(DosTimeOfFileTime(far_ahead), PackDosTime(2107, 12, 31, 23, 59, 58)) << far_ahead;
  }
}

}  // namespace
}  // namespace lumatree
