#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Lines(const std::string& path) {
  Result<TextLineReader> reader = TextLineReader::Open(platform::CorePath(path));
  EXPECT_TRUE(reader.ok());
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ok() && reader->Next(&line)) lines.emplace_back(line);
  return lines;
}

TEST(TextLineReaderTest, SplitsAsATextStreamWithAFixedBuffer) {
  TempDir dir;
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"\r\n\n", {"", ""}},
      {"lone\rcr\r\n", {"lone\rcr"}},
      // 8190 characters and the line break fit one piece.
      {std::string(8190, 'x') + "\r\n" + "y", {std::string(8190, 'x'), "y"}},
      // 8191 characters fill the buffer: the line break then reads as an empty line.
      {std::string(8191, 'x') + "\r\n", {std::string(8191, 'x'), ""}},
      // 10,000 characters: two pieces.
      {std::string(10000, 'x') + "\n", {std::string(8191, 'x'), std::string(1809, 'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    WriteFile(dir.File("t.txt"), c.text);
    EXPECT_EQ(Lines(dir.File("t.txt")), c.lines);
  }
  // Lines across the reader's refills come out whole.
  std::string big;
  std::vector<std::string> expected;
  for (int i = 0; i < 200000; ++i) {
    expected.push_back("line " + std::to_string(i));
    big += expected.back() + "\r\n";
  }
  WriteFile(dir.File("big.txt"), big);
  EXPECT_EQ(Lines(dir.File("big.txt")), expected);
}

// Lines cut at their first NUL, with NULs anywhere: at a line's start and end, in lines of
// several pieces, and across the reader's refills (its buffer holds a megabyte).
TEST(TextLineReaderTest, LinesUpToTheirFirstNul) {
  TempDir dir;
  std::mt19937 random(11);
  std::string text;
  for (int i = 0; i < 300000; ++i) {
    std::string line = "entry " + std::to_string(i) + "\t" + std::to_string(random() % 100000);
    if (random() % 7 == 0) line.insert(random() % (line.size() + 1), 1, '\0');
    if (random() % 50 == 0) line += std::string(random() % 2, '\0');
    if (random() % 5000 == 0) line.append(9000 + random() % 9000, random() % 2 ? 'x' : '\0');
    text += line + (random() % 2 ? "\r\n" : "\n");
  }
  text += std::string("last\0line", 9);
  WriteFile(dir.File("nul.txt"), text);

  // What Next gives, each line cut by hand.
  std::vector<std::string> expected;
  for (std::string line : Lines(dir.File("nul.txt"))) {
    expected.push_back(line.substr(0, line.find('\0')));
  }
  Result<TextLineReader> reader = TextLineReader::Open(platform::CorePath(dir.File("nul.txt")));
  ASSERT_TRUE(reader.ok());
  std::vector<std::string> lines;
  std::string_view line;
  while (reader->NextUpToNul(&line)) lines.emplace_back(line);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST(AtomicFileWriterTest, ReplacesOnlyWhenComplete) {
  TempDir dir;
  const std::string target = dir.File("list.lst");
  WriteFile(target, "old");
  {
    AtomicFileWriter writer;
    ASSERT_OK(writer.Open(platform::CorePath(target)));
    writer.Write("new ");
    writer.Write("text");
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_OK(writer.Commit());
  }
  EXPECT_EQ(ReadFile(target), "new text");
  {
    AtomicFileWriter writer;
    ASSERT_OK(writer.Open(platform::CorePath(target)));
    writer.Write("abandoned");
  }
  EXPECT_EQ(ReadFile(target), "new text");

  // A full disk: the size limit makes the writes fail; the target stays as it was.
  if (!testing::HaveFileSizeLimit()) return;
  Status status;
  {
    testing::FileSizeLimit full_disk(1000);
    AtomicFileWriter writer;
    status = writer.Open(platform::CorePath(target));
    writer.Write(std::string(5000, 'z'));
    if (status.ok()) status = writer.Commit();
  }
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(ReadFile(target), "new text");
  // Nothing is left behind beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);

  // A folder that does not exist cannot be written into.
  AtomicFileWriter writer;
  EXPECT_FALSE(writer.Open(platform::CorePath(dir.File("no/such/dir/x"))).ok());
}

TEST(FileTest, SixtyFourBitPositionsAndQueries) {
  TempDir dir;
  const std::string path = dir.File("sparse");
  {
    Result<platform::File> f =
        platform::File::Open(platform::CorePath(path), platform::FileAccess::kWriteTruncate);
    ASSERT_TRUE(f.ok());
    ASSERT_OK(f->Seek(5'000'000'000ull));
    ASSERT_OK(f->Write("end", 3));
    ASSERT_OK(f->Close());
  }
  Result<platform::FileInfo> info = platform::QueryFile(platform::CorePath(path));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 5'000'000'003ull);
  EXPECT_FALSE(info->is_directory);
  Result<platform::File> f =
      platform::File::Open(platform::CorePath(path), platform::FileAccess::kRead);
  ASSERT_TRUE(f.ok());
  char buffer[8] = {};
  Result<size_t> got = f->ReadAt(5'000'000'000ull, buffer, sizeof buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 3u);
  EXPECT_EQ(std::string(buffer, 3), "end");

  info = platform::QueryFile(platform::CorePath(dir.path()));
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->is_directory);
  EXPECT_EQ(platform::QueryFile(platform::CorePath(dir.File("missing"))).status().code(),
            Status::Code::kNotFound);
}

class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMATREE_SKIP_ON_WINDOWS("Windows takes its code pages from the system, not from LC_ALL");
  }
  void SetLocale(const char* value) { setenv("LC_ALL", value, 1); }
  void TearDown() override {
    if (saved_)
      setenv("LC_ALL", saved_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  std::optional<std::string> saved_ = [] {
    const char* v = std::getenv("LC_ALL");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
};

TEST_F(LocaleTest, OemCodePageFollowsTheLanguage) {
  const struct {
    const char* locale;
    const char* oem;
  } cases[] = {
      {"en_US.UTF-8", "CP437"}, {"en_GB.UTF-8", "CP850"}, {"de_DE.UTF-8", "CP850"},
      {"ru_RU.UTF-8", "CP866"}, {"pl_PL.UTF-8", "CP852"}, {"C.UTF-8", "CP437"},
      {"eu_ES.UTF-8", "CP850"}, {"ja_JP.UTF-8", "CP932"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    SetLocale(c.locale);
    EXPECT_EQ(platform::OemCodePageName(), c.oem);
  }
}

TEST_F(LocaleTest, ConversionsToTheLocalesCharset) {
  SetLocale("C.UTF-8");
  EXPECT_EQ(platform::AnsiCodePageName(), "UTF-8");
  // CP437: 0x82 is e acute, 0x9A U umlaut; ASCII passes through.
  EXPECT_EQ(platform::OemToAnsi("caf\x82 \x9A.txt"), "caf\xC3\xA9 \xC3\x9C.txt");
  SetLocale("ru_RU.UTF-8");
  // CP866: 0x8F 0xE0 0xA8 is "При".
  EXPECT_EQ(platform::OemToAnsi("\x8F\xE0\xA8"), "\xD0\x9F\xD1\x80\xD0\xB8");
  SetLocale("C.UTF-8");
  const uint8_t ucs2[] = {0x00, 'A', 0x04, 0x1F, 0x00};  // "AП" and an odd byte
  EXPECT_EQ(platform::Ucs2BeToAnsi(ucs2), "A\xD0\x9F");
  // Invalid UTF-8 becomes '?', never bytes the locale cannot show.
  EXPECT_EQ(platform::Utf8ToAnsi("ok\xC3\xA9\xFF"), "ok\xC3\xA9?");
}

TEST_F(LocaleTest, EightBitTextOfAnUnnamedCodePage) {
  // Where ANSI is UTF-8, the bytes are read as Windows-1252: 0xE9 e acute, 0x80 the euro sign;
  // 0x81 is not defined there.
  SetLocale("C.UTF-8");
  EXPECT_EQ(platform::EightBitToAnsi("caf\xE9 \x80.txt"), "caf\xC3\xA9 \xE2\x82\xAC.txt");
  EXPECT_EQ(platform::EightBitToAnsi("a\x81"), "a?");
  // Elsewhere they are already the ANSI code page's.
  SetLocale("de_DE.ISO-8859-1");
  EXPECT_EQ(platform::EightBitToAnsi("caf\xE9"), "caf\xE9");
}

TEST(SeamTest, EnvironmentCommandLineAndRegistry) {
  setenv("LUMATREE_TEST_VAR", "value", 1);
  unsetenv("LUMATREE_UNSET_VAR");
  platform::SystemSeam& seam = platform::Seam();
  EXPECT_EQ(seam.ExpandEnvironmentStrings("%LUMATREE_TEST_VAR%\\x"), "value\\x");
  EXPECT_EQ(seam.ExpandEnvironmentStrings("%LUMATREE_UNSET_VAR%\\x"), "%LUMATREE_UNSET_VAR%\\x");
  EXPECT_EQ(seam.ExpandEnvironmentStrings("100% %LUMATREE_TEST_VAR%"), "100% value");
  EXPECT_EQ(seam.ExpandEnvironmentStrings("%%"), "%%");
  EXPECT_NE(seam.ProcessCommandLine().find("platform_tests"), std::string::npos);
  EXPECT_FALSE(seam.RegistryString(platform::RegistryRoot::kCurrentUser,
                                   "SOFTWARE\\Ghisler\\Total Commander", "IniFileName"));

  struct FakeSeam : platform::SystemSeam {
    std::optional<std::string> GetEnv(const std::string& name) override {
      return name == "X" ? std::optional<std::string>("fake") : std::nullopt;
    }
  } fake;
  platform::SetSeam(&fake);
  EXPECT_EQ(platform::Seam().ExpandEnvironmentStrings("%X%-%Y%"), "fake-%Y%");
  platform::SetSeam(nullptr);
  EXPECT_EQ(&platform::Seam(), &seam);
}

// The message box on the terminal, driven through a pseudo-terminal by script(1).
TEST(TerminalMessageBoxTest, KeysAndAnswers) {
  LUMATREE_SKIP_ON_WINDOWS("the terminal message box is the POSIX seam's");
  if (!testing::HaveTool("script")) GTEST_SKIP() << "script(1) is not installed";
  const struct {
    const char* keys;
    int answer;
  } cases[] = {{"y\n", 6}, {"no\n", 7}, {"c\n", 2}, {"x\ny\n", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    const std::string out = testing::SeamPromptOnTerminal("columns", c.keys);
    EXPECT_NE(out.find("answer=" + std::to_string(c.answer)), std::string::npos) << out;
  }
  // Without a terminal the message box cannot be shown.
  EXPECT_EQ(testing::SeamPromptWithoutTerminal("columns"), "answer=0\n");
}

TEST(LocalTimeTest, RoundTripInTheTestZone) {
  // ctest pins TZ to Central European time.
  platform::LocalTime local;
  ASSERT_TRUE(platform::ToLocalTime(1379537356, &local));
  EXPECT_EQ(local.year, 2013);
  EXPECT_EQ(local.month, 9);
  EXPECT_EQ(local.day, 18);
  EXPECT_EQ(local.hour, 22);
  EXPECT_EQ(local.minute, 49);
  EXPECT_EQ(local.second, 16);
  EXPECT_EQ(platform::FromLocalTime(local), 1379537356);
}

TEST(LocalTimeTest, AgreesWithTheCLibraryAcrossZoneChanges) {
  // Around the 2013 switches to and from summer time, and far back where zones had odd offsets
  // (the Windows C run-time converts no time before 1970; the module takes the first DOS time
  // for such times anyway).
  std::vector<int64_t> starts = {int64_t{1364691600} - 86400, int64_t{1382835600} - 86400,
                                 int64_t{0}};
#ifndef _WIN32
  starts.push_back(int64_t{-2'000'000'000});
#endif
  for (const int64_t start : starts) {
    for (int64_t t = start; t < start + 2 * 86400; t += 433) {
      platform::LocalTime local;
      ASSERT_TRUE(platform::ToLocalTime(t, &local));
      const time_t tt = static_cast<time_t>(t);
      struct tm expected;
      ASSERT_NE(localtime_r(&tt, &expected), nullptr);
      SCOPED_TRACE(t);
      ASSERT_EQ(local.year, expected.tm_year + 1900);
      ASSERT_EQ(local.month, expected.tm_mon + 1);
      ASSERT_EQ(local.day, expected.tm_mday);
      ASSERT_EQ(local.hour, expected.tm_hour);
      ASSERT_EQ(local.minute, expected.tm_min);
      ASSERT_EQ(local.second, expected.tm_sec);
    }
  }
}

TEST(ModuleTest, LoadLookUpAndFailures) {
  Result<platform::Module> missing = platform::Module::Load("\\no\\such\\module.wcx");
  EXPECT_FALSE(missing.ok());
  Result<platform::Module> module =
      platform::Module::Load(platform::CorePath(LUMATREE_MODULE_PATH));
  ASSERT_TRUE(module.ok()) << module.status().ToString();
  EXPECT_NE(module->Symbol("OpenArchive"), nullptr);
  EXPECT_EQ(module->Symbol("NoSuchExport"), nullptr);
  EXPECT_NE(platform::OwnModulePath().find("platform_tests"), std::string::npos);
}

}  // namespace
}  // namespace lumatree
