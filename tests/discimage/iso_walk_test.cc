// The ISO 9660 and Joliet walk: names, multi-extent files, and every way a hostile directory tree
// is cut short.
#include "discimage/iso_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "discimage/image_builder.h"

namespace lumatree::discimage {
namespace {

using testing::DirectoryRecord;
using testing::DirRecord;
using testing::EnvironmentSeam;
using testing::FileRecord;
using testing::IsoImage;
using testing::NamesOf;
using testing::OpenBytes;
using testing::ReadAll;
using testing::Reported;
using testing::Ucs2;

std::span<const std::byte> Bytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// An image whose primary root directory (sector 20) holds the given records.
std::string PrimaryWith(const std::vector<std::string>& records, uint32_t sectors = 40) {
  IsoImage image(sectors);
  image.Primary(16, 20);
  image.Terminator(17);
  image.Directory(20, 20, records);
  return image.bytes();
}

// An image whose Joliet root directory holds the given records.
std::string JolietWith(const std::vector<std::string>& records) {
  IsoImage image(40);
  image.Primary(16, 20);
  image.Joliet(17, 30);
  image.Terminator(18);
  image.Directory(20, 20, {});
  image.Directory(30, 30, records);
  return image.bytes();
}

TEST(IsoWalkTest, PrimaryNamesLoseTheirVersionAndAnEmptyExtensionsDot) {
  EXPECT_EQ(NamesOf(PrimaryWith({FileRecord(30, 1, "README.TXT;1"), DirRecord(21, "DOCS"),
                                 FileRecord(30, 1, "README.;1"), FileRecord(30, 1, "NOTES."),
                                 FileRecord(30, 1, "A;B;1"), FileRecord(30, 1, "lower.c")})),
            (std::vector<std::string>{"README.TXT", "DOCS", "README", "NOTES", "A;B", "lower.c"}));
  // A Joliet name keeps every character it was given.
  EXPECT_EQ(NamesOf(JolietWith({FileRecord(30, 1, Ucs2("end.;1"))})),
            std::vector<std::string>{"end."});
  // On a primary volume a one-byte identifier is a name; on Joliet, where a character takes two
  // bytes, it is not.
  EXPECT_EQ(NamesOf(PrimaryWith({FileRecord(30, 1, "X")})), std::vector<std::string>{"X"});
  EXPECT_EQ(NamesOf(JolietWith({FileRecord(30, 1, "X"), FileRecord(30, 1, Ucs2("y"))})),
            std::vector<std::string>{"y"});
}

class JolietNameTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetSeam(&seam_); }
  void TearDown() override { platform::SetSeam(nullptr); }
  EnvironmentSeam seam_;
};

TEST_F(JolietNameTest, Ucs2NamesBecomeAnsi) {
  const std::string image =
      JolietWith({FileRecord(30, 1, Ucs2("ä.txt;1")), FileRecord(30, 1, Ucs2("中文.doc;1")),
                  FileRecord(30, 1, Ucs2("odd;1") + "\x41")});
  EXPECT_EQ(NamesOf(image), (std::vector<std::string>{lumatree::testing::Ansi("ä.txt"),
                                                      lumatree::testing::Ansi("中文.doc"), "odd"}));

#ifndef _WIN32  // Windows has one ANSI code page, the system's
  // In a code page that lacks a character, its default character stands in for it.
  const char* saved = std::getenv("LC_ALL");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("LC_ALL", "en_US.ISO-8859-1", 1);
  const std::vector<std::string> latin1 = NamesOf(image);
  if (saved != nullptr) {
    setenv("LC_ALL", saved_value.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  EXPECT_EQ(latin1, (std::vector<std::string>{"\xE4.txt", "??.doc", "odd"}));
#endif
}

TEST_F(JolietNameTest, TheUtf8SwitchTakesUtf8NamesAsTheyStand) {
  const std::string utf8_name = "caf\xC3\xA9.txt;1";  // café.txt in UTF-8, not UCS-2
  const std::string image =
      JolietWith({FileRecord(30, 1, utf8_name), FileRecord(30, 1, Ucs2("plain.txt;1")),
                  FileRecord(30, 1, "\x4E\x2D")});  // U+4E2D in UCS-2
  const std::string as_ucs2 = platform::Ucs2BeToAnsi(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(utf8_name.data()), utf8_name.size() / 2 * 2));
  const std::vector<std::string> off = NamesOf(image);
  ASSERT_EQ(off.size(), 3u);
  EXPECT_EQ(off[0], as_ucs2.substr(0, as_ucs2.rfind(';')));
  EXPECT_EQ(off[2], lumatree::testing::Ansi("中"));

  // Any non-empty value turns it on, "0" included. A proper UCS-2 name fails the UTF-8 test (its
  // zero bytes) and is still decoded; one whose bytes all lie in 0x20-0x7F passes it.
  for (const char* value : {"1", "0", "yes"}) {
    SCOPED_TRACE(value);
    seam_.variables[kUtf8Switch] = value;
    EXPECT_EQ(NamesOf(image),
              (std::vector<std::string>{lumatree::testing::Ansi("café.txt"), "plain.txt", "N-"}));
  }
  seam_.variables[kUtf8Switch] = "";
  EXPECT_EQ(NamesOf(image), off);
}

TEST(IsoWalkTest, Utf8Test) {
  const struct {
    std::string bytes;
    bool passes;
  } cases[] = {
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xE4\xB8\xAD", true},               // three bytes
      {"\xF0\x9F\x98\x80", true},           // four bytes
      {"\xF8\x88\x80\x80\x80", true},       // five bytes, as the test counts them
      {"\xC3", false},                      // cut short
      {"\xC3\x41", false},                  // no continuation byte
      {"\x80", false},                      // a continuation byte alone
      {"\xFC\x80\x80\x80\x80\x80", false},  // six-byte lead
      {std::string("\0a", 2), false},       // below 0x20
      {"\x1F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(PassesUtf8Test(Bytes(c.bytes)), c.passes);
  }
}

TEST(IsoWalkTest, AFileInSeveralExtentsIsOneEntryWithTheirSum) {
  // A DVD file of 8 GiB + 100 bytes in three extents, then a file of its own.
  const std::string image = PrimaryWith({
      DirectoryRecord(100, 0xFFFFF800u, 0x80, "BIG.DAT;1"),
      DirectoryRecord(200, 0xFFFFF800u, 0x80, "BIG.DAT;1"),
      DirectoryRecord(300, 4196, 0x00, "BIG.DAT;1"),
      FileRecord(30, 7, "NEXT.TXT;1"),
      // A chain whose next record has another name ends: both are entries.
      DirectoryRecord(400, 10, 0x80, "CUT.DAT;1"),
      FileRecord(30, 20, "OTHER.DAT;1"),
  });
  std::unique_ptr<DiscImage> opened = OpenBytes(image);
  ASSERT_NE(opened, nullptr);
  const std::vector<Reported> entries = ReadAll(opened.get());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "BIG.DAT");
  EXPECT_EQ(entries[0].size, 2 * uint64_t{0xFFFFF800u} + 4196);
  EXPECT_EQ(entries[1].name, "NEXT.TXT");
  EXPECT_EQ(entries[1].size, 7u);
  EXPECT_EQ(entries[2].name, "CUT.DAT");
  EXPECT_EQ(entries[2].size, 10u);
  EXPECT_EQ(entries[3].name, "OTHER.DAT");
}

TEST(IsoWalkTest, DamagedDirectoriesYieldWhatCameBefore) {
  std::string short_record = FileRecord(30, 1, "SHORT.TXT;1");
  short_record[0] = 34;  // room for a one-byte identifier only
  // HUGE is over 10 MiB, GONE lies past the end of the file, and BAD's second record cannot
  // hold its identifier: each yields what came before, its siblings go on.
  IsoImage cut(23);
  cut.Primary(16, 20);
  cut.Terminator(17);
  cut.Directory(20, 20,
                {DirRecord(21, "HUGE", 10 * 1024 * 1024 + 1), DirRecord(40, "GONE", 2048),
                 DirRecord(22, "BAD"), DirRecord(0, "EMPTY", 0), FileRecord(30, 1, "OK.TXT;1")});
  cut.Directory(22, 20, {FileRecord(30, 1, "A.TXT;1"), short_record, FileRecord(30, 1, "B;1")});
  EXPECT_EQ(NamesOf(cut.bytes()),
            (std::vector<std::string>{"HUGE", "GONE", "BAD", "BAD\\A.TXT", "EMPTY", "OK.TXT"}));

  // A record or identifier running past the directory's data ends the walk there.
  std::string overrun = FileRecord(30, 1, "LAST.TXT;1");
  overrun[0] = static_cast<char>(250);
  IsoImage tail(40);
  tail.Primary(16, 20);
  tail.Terminator(17);
  tail.Directory(20, 20, {FileRecord(30, 1, "FIRST;1")});
  // The directory is 2048 bytes; a last record placed at its very end claims more than is left.
  tail.Put(20, 2048 - 40, overrun.substr(0, 40));
  EXPECT_EQ(NamesOf(tail.bytes()), std::vector<std::string>{"FIRST"});

  // A root with extent 0 lists nothing at all, and that is no failure: the list is just empty.
  IsoImage empty_root(40);
  empty_root.Descriptor(16, 1, 0, 2048, 40);
  empty_root.Terminator(17);
  std::unique_ptr<DiscImage> opened = OpenBytes(empty_root.bytes());
  ASSERT_NE(opened, nullptr);
  int result = 0;
  EXPECT_TRUE(ReadAll(opened.get(), &result).empty());
  EXPECT_EQ(result, kPackerEndArchive);
}

TEST(IsoWalkTest, DirectoriesLeadingBackAreListedWithoutTheirContents) {
  IsoImage image(40);
  image.Primary(16, 20);
  image.Terminator(17);
  image.Directory(20, 20, {DirRecord(21, "A"), FileRecord(30, 1, "TOP;1")});
  image.Directory(21, 20, {DirRecord(21, "SELF"), DirRecord(20, "ROOT"), DirRecord(22, "B")});
  image.Directory(22, 21, {DirRecord(21, "UP"), FileRecord(30, 1, "LEAF;1")});
  EXPECT_EQ(NamesOf(image.bytes()), (std::vector<std::string>{"A", "A\\SELF", "A\\ROOT", "A\\B",
                                                              "A\\B\\UP", "A\\B\\LEAF", "TOP"}));
}

TEST(IsoWalkTest, DeepAndLongPathsStopDescending) {
  // A chain of 400 nested directories: entered 255 deep, so 256 of them are listed.
  IsoImage deep(420);
  deep.Primary(16, 20);
  deep.Terminator(17);
  for (uint32_t k = 0; k < 400; ++k) deep.Directory(20 + k, 20 + k, {DirRecord(21 + k, "D")});
  EXPECT_EQ(NamesOf(deep.bytes()).size(), 256u);

  // Directories named with 100 characters: one whose path fills a reported name (1023
  // characters) is listed but not entered.
  IsoImage lengthy(60);
  lengthy.Primary(16, 20);
  lengthy.Terminator(17);
  const std::string name(100, 'N');
  for (uint32_t k = 0; k < 30; ++k) {
    lengthy.Directory(20 + k, 20 + k, {DirRecord(21 + k, name), FileRecord(55, 1, "F;1")});
  }
  const std::vector<std::string> names = NamesOf(lengthy.bytes());
  ASSERT_FALSE(names.empty());
  size_t longest = 0;
  for (const std::string& n : names) longest = std::max(longest, n.size());
  EXPECT_LT(longest, 1024u);
  // The path at depth k is 101 * k - 1 characters long: directories 1 to 10 are entered, the
  // eleventh (1110 characters, reported cut to 1023) is listed without its contents. Each entered
  // directory and the root hold a file.
  EXPECT_EQ(names.size(), 11u + 11u);
  EXPECT_EQ(longest, 1023u);
}

TEST(IsoWalkTest, DirectoriesReachedManyTimesOverCostNoMoreThanTheBudget) {
  // Four levels of 60 directory records each pointing at the next level's one directory: without
  // a bound, 60^4 entries from an image of 46 KiB.
  IsoImage image(23);
  image.Primary(16, 18);
  std::vector<std::string> level(60, DirRecord(19, "D"));
  image.Directory(18, 18, level);
  for (auto& r : level) r = DirRecord(20, "E");
  image.Directory(19, 18, level);
  for (auto& r : level) r = DirRecord(21, "F");
  image.Directory(20, 19, level);
  for (auto& r : level) r = FileRecord(22, 1, "G;1");
  image.Directory(21, 20, level);
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<DiscImage> opened = OpenBytes(image.bytes());
  ASSERT_NE(opened, nullptr);
  const std::vector<Reported> entries = ReadAll(opened.get());
  EXPECT_GT(entries.size(), 60u);
  EXPECT_LT(entries.size(), 100000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace lumatree::discimage
