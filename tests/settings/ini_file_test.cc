/*
 * Pins down how IniFile splits a file into lines, classifies them and answers lookups. The fixture
 * tests write literal bytes to a temporary file, load them into one shared ini_ object and then
 * query it, so a second load within a test must replace what the first left behind. Classification
 * is tested without a file, since it needs only the text of a line. The expected values describe a
 * literal reader: names ignore case, blanks count, and the first match wins.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text_file.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using Kind = IniFile::LineKind;

class IniFileTest : public ::testing::Test {
 protected:
  // Writes bytes to a file in the temporary folder and loads it; returns what Load returned.
  bool LoadText(std::string_view bytes) {
    // WriteFile gets the native path and Load the CorePath form of it, so both must start from
    // this one string.
    const std::string native = dir_.File("test.ini");
    testing::WriteFile(native, bytes);
    return ini_.Load(platform::CorePath(native));
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    // Each line is copied into a std::string, so the result stays valid after ini_ is loaded again
    // or closed.
    for (size_t i = 0; i < ini_.line_count(); ++i) lines.emplace_back(ini_.text(i));
    return lines;
  }

  // GoogleTest builds a new fixture for each test, so a test starts with an unloaded ini_ and must
  // load its own text.
  testing::TempDir dir_;
  IniFile ini_;
};

TEST(IniFileClassify, OnlyTextBeforeTheFirstSemicolonCounts) {
  const struct {
    const char* line;
    Kind kind;
  } cases[] = {
      {"[Section]", Kind::kSection},
      {"[Other] ;note", Kind::kSection},
      {"path=C:\\[x]\\a.dll", Kind::kSection},  // both brackets: a section line, '=' or not
      {"]x[", Kind::kSection},                  // in any order
      {"x=[y", Kind::kEntry},                   // one bracket is not enough
      {"key=value", Kind::kEntry},
      {"=", Kind::kEntry},
      {"Key=Value ;comment [x]", Kind::kEntry},
      {"a;b=c", Kind::kOther},
      {";[x]=y", Kind::kOther},
      {"", Kind::kOther},
      {"   ", Kind::kOther},
      {"just text", Kind::kOther},
  };
  // Brackets outrank '=', but only before the semicolon: "path=C:\[x]\a.dll" is a section line,
  // while "Key=Value ;comment [x]" stays an entry because its brackets lie in the comment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IniFile::ClassifyLine(c.line), c.kind);
  }
}

TEST_F(IniFileTest, FindsSectionsOnlyWhenTheHeaderStandsAlone) {
  ASSERT_TRUE(
      LoadText("[listingoptions]\n"
               "[Other] ;note\n"
               " [Blank]\n"
               "[Tail] \n"
               "[Twice]\n"
               "[TWICE]\n"));
  // The result is a zero-based line index, not a section number. "[Twice]" is the fifth line, so
  // it gives 4; "[TWICE]" at 5 would match as well, which shows that the first header wins.
  EXPECT_EQ(ini_.FindSection("ListingOptions"), std::optional<size_t>(0));
  EXPECT_EQ(ini_.FindSection("Other"), std::nullopt);
  EXPECT_EQ(ini_.FindSection("Blank"), std::nullopt);
  EXPECT_EQ(ini_.FindSection("Tail"), std::nullopt);
  EXPECT_EQ(ini_.FindSection("twice"), std::optional<size_t>(4));
  EXPECT_EQ(ini_.FindSection("ListingOption"), std::nullopt);
  EXPECT_EQ(ini_.FindSection(""), std::nullopt);
}

TEST_F(IniFileTest, EntryLookupIsLiteralAndStopsAtTheNextSectionLine) {
  // Two lines end a section without opening one that can be found: "[Other] ;note" hides Hidden,
  // and "path=C:\[x]\a.dll" hides after, because both hold a pair of brackets outside a comment.
  ASSERT_TRUE(
      LoadText("[Main]\n"
               "LISTARCHIVES=Yes\n"
               "Key=Value ;comment\n"
               " key = value\n"
               "a;b=c\n"
               "Dup=first\n"
               "dup=second\n"
               "Empty=\n"
               "eq=a=b\n"
               "[Other] ;note\n"
               "Hidden=1\n"
               "[Plugins]\n"
               "zip=1,C:\\p\\zip.wcx\n"
               "path=C:\\[x]\\a.dll\n"
               "after=1\n"
               "[Main]\n"
               "Late=1\n"));
  const struct {
    const char* section;
    const char* key;
    const char* value;  // null: not found
  } cases[] = {
      {"main", "ListArchives", "Yes"},  // names ignore case, the value keeps it
      {"Main", "Key", "Value "},        // the blank before the comment stays
      {"Main", " key ", " value"},      // nothing is trimmed
      {"Main", " key", nullptr},
      {"Main", "a", nullptr},  // the '=' lies in the comment
      {"Main", "a;b", nullptr},
      {"Main", "dup", "first"},  // the first of two wins
      {"Main", "Empty", ""},
      {"Main", "eq", "a=b"},         // only the first '=' splits
      {"Main", "Hidden", nullptr},   // '[Other] ;note' ends [Main]
      {"Other", "Hidden", nullptr},  // and cannot be found itself
      {"Main", "Late", nullptr},     // a repeated header is never reached
      {"Plugins", "zip", "1,C:\\p\\zip.wcx"},
      {"Plugins", "after", nullptr},  // stopped by the line with brackets
      {"Nowhere", "zip", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    const std::optional<IniFile::Entry> entry = ini_.FindEntry(c.section, c.key);
    if (c.value == nullptr) {
      EXPECT_FALSE(entry.has_value());
      // No entry in the loaded text has the value "default", so getting it back proves a miss. The
      // key Empty is the contrast: it exists, so it must give "" and not the default.
      EXPECT_EQ(ini_.GetString(c.section, c.key, "default"), "default");
    } else {
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->value, c.value);
      EXPECT_EQ(ini_.GetString(c.section, c.key, "default"), c.value);
    }
  }
  const std::optional<IniFile::Entry> commented = ini_.FindEntry("Main", "Key");
  ASSERT_TRUE(commented.has_value());
  // Counted from zero over the whole file: [Main] is 0, LISTARCHIVES 1, Key 2.
  EXPECT_EQ(commented->line, 2u);
  EXPECT_EQ(commented->comment, ";comment");
  // The result can be dereferenced unchecked, because the table above has already asserted that
  // "eq" is found.
  EXPECT_EQ(ini_.FindEntry("Main", "eq")->comment, "");
}

TEST_F(IniFileTest, MissingValuesReturnTheCallersDefaultItself) {
  ASSERT_TRUE(LoadText("[S]\nk=v\n"));
  const std::string fallback = "fallback";
  // Comparing the data pointers, not the text, fails if GetString returns a copy. The result is
  // therefore a view of the caller's own string and lives no longer than that string.
  EXPECT_EQ(ini_.GetString("S", "missing", fallback).data(), fallback.data());
  EXPECT_EQ(ini_.GetString("T", "k", fallback).data(), fallback.data());
}

TEST_F(IniFileTest, GetIntFollowsTheAtoiRule) {
  const struct {
    const char* value;  // null: no such key
    int expected;
  } cases[] = {
      {nullptr, 8},
      {"3", 3},
      {"abc", 0},
      {"", 0},
      {"  42", 42},
      {"\t 5", 5},
      {"-7", -7},
      {"+3", 3},
      {"- 5", 0},
      {"12abc", 12},
      {"3 ;comment", 3},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"99999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  // The default 8 is only for a missing key; a key with an empty or unreadable value gives 0.
  // Numbers outside the range of int are clamped, so 99999999999 becomes 2147483647.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    std::string text = "[ListingOptions]\n";
    // A null value leaves the whole line out, which is how the missing key is made; an empty one
    // still writes "ColumnsToList=".
    if (c.value) text += std::string("ColumnsToList=") + c.value + "\n";
    ASSERT_TRUE(LoadText(text));
    EXPECT_EQ(ini_.GetInt("ListingOptions", "ColumnsToList", 8), c.expected);
  }
}

TEST_F(IniFileTest, ReadsLinesAsATextStreamWithALineBufferWould) {
  // The expected list has this line in exactly two pieces, so 10000 must stay above kMaxLineLength
  // and below twice that limit. Check it again if the limit changes.
  const std::string long_line(10000, 'x');
  const std::string full_buffer(kMaxLineLength, 'y');
  // A carriage return is dropped only directly before a line feed, so the one inside "c\r=3"
  // stays. "last" has no line break and must still become a record.
  ASSERT_TRUE(LoadText("a=1\r\nb=2\n\r\nc" + std::string(1, '\r') + "=3\n" + long_line + "\n" +
                       full_buffer + "\r\n" + "last"));
  const std::vector<std::string> expected = {
      "a=1",
      "b=2",
      "",
      "c\r=3",
      long_line.substr(0, kMaxLineLength),
      long_line.substr(kMaxLineLength),
      // A line that fills the buffer exactly leaves its line break for one more, empty, record.
      full_buffer,
      "",
      "last",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(IniFileTest, LongLinePiecesAreClassifiedOnTheirOwn) {
  // The '=' lies in the second piece only, so the first piece is other text.
  ASSERT_TRUE(LoadText("[S]\n" + std::string(kMaxLineLength, 'k') + "key=value\n"));
  // The three records are the header, a piece holding only k's, and "key=value", since the cut
  // falls exactly before "key".
  ASSERT_EQ(ini_.line_count(), 3u);
  EXPECT_EQ(ini_.kind(1), Kind::kOther);
  EXPECT_EQ(ini_.kind(2), Kind::kEntry);
  EXPECT_EQ(ini_.GetString("S", "key", "-"), "value");
}

TEST_F(IniFileTest, LoadStartsOverAndFailuresLeaveNothing) {
  ASSERT_TRUE(LoadText("[S]\nk=v\n"));
  EXPECT_EQ(ini_.line_count(), 2u);

  // An empty file is a successful load with no lines, unlike the failures below, which return
  // false.
  ASSERT_TRUE(LoadText(""));
  EXPECT_EQ(ini_.line_count(), 0u);
  EXPECT_EQ(ini_.GetString("S", "k", "d"), "d");

  ASSERT_TRUE(LoadText("[S]\nk=v\n"));
  // The load just before puts two lines in, so a count of zero shows that a failed Load drops the
  // old content too.
  EXPECT_FALSE(ini_.Load(platform::CorePath(dir_.File("missing.ini"))));
  EXPECT_EQ(ini_.line_count(), 0u);
  EXPECT_EQ(ini_.GetInt("S", "k", 5), 5);

  ASSERT_TRUE(LoadText("[S]\nk=v\n"));
  EXPECT_FALSE(ini_.Load(platform::CorePath(dir_.path())));  // a folder
  EXPECT_EQ(ini_.line_count(), 0u);

  ASSERT_TRUE(LoadText("[S]\nk=v\n"));
  ini_.Close();
  EXPECT_EQ(ini_.line_count(), 0u);
  EXPECT_FALSE(ini_.FindSection("S").has_value());
}

TEST_F(IniFileTest, SurvivesAnyBytes) {
  // A NUL ends a line's text, as copying the line as a C string ends it.
  using std::string_literals::operator""s;
  // The s suffix keeps the bytes after the NUL; a plain literal converted to a string would stop
  // there. The rest of that line is lost, but reading goes on after its line feed, so "after" is
  // found.
  ASSERT_TRUE(LoadText("[S]\nk=v\0hidden=1\nafter=2\n"s));
  EXPECT_EQ(ini_.GetString("S", "k", "-"), "v");
  EXPECT_EQ(ini_.GetString("S", "hidden", "-"), "-");
  EXPECT_EQ(ini_.GetString("S", "after", "-"), "2");

  // Every byte value, in long runs without line breaks and with many.
  std::string noise;
  for (int round = 0; round < 64; ++round) {
    // Because 37 is odd, b * 37 modulo 256 takes every byte value once per round, and round * 11
    // shifts the sequence. In round 0, b = 7 gives 259, which is kept as 3.
    for (int b = 0; b < 256; ++b) noise += static_cast<char>((b * 37 + round * 11) & 0xff);
  }
  ASSERT_TRUE(LoadText(noise));
  size_t total = 0;
  for (size_t i = 0; i < ini_.line_count(); ++i) {
    EXPECT_LE(ini_.text(i).size(), kMaxLineLength);
    EXPECT_EQ(ini_.text(i).find('\0'), std::string_view::npos);
    total += ini_.text(i).size();
  }
  // Without this check the loop's conditions would also hold for a file that yielded no text.
  EXPECT_GT(total, 0u);
  (void)ini_.GetString("S", "k", "");
  (void)ini_.GetInt("[", "=", 0);
}

TEST_F(IniFileTest, WalksTheEntryLinesOfOneSection) {
  ASSERT_TRUE(
      LoadText("[EquivalentExtensions]\n"
               ";comment\n"
               "ZIP=War ;old\n"
               "\n"
               "a;b=c\n"
               "7z=foo\n"
               "[Next] ;x\n"
               "rar=bar\n"));
  std::vector<std::string> seen;
  // The callback gets the whole line, comment included. "a;b=c" is skipped because its '=' lies in
  // the comment, and "[Next] ;x" ends the walk before "rar=bar".
  ini_.ForEachEntryLine("equivalentextensions",
                        [&](std::string_view line) { seen.emplace_back(line); });
  EXPECT_EQ(seen, (std::vector<std::string>{"ZIP=War ;old", "7z=foo"}));

  seen.clear();
  ini_.ForEachEntryLine("Next", [&](std::string_view line) { seen.emplace_back(line); });
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace lumatree
