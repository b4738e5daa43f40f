/*
 * Checks case folding at three levels: single code points, ranges of them, and UTF-8 text. A table
 * of known pairs, and CaseFolding.txt where the machine has it, pin down FoldCase itself. The
 * tests of FoldIntoAscii and AppendFoldsOfRange then work out what they expect from FoldCase, so
 * they show that the functions agree, not that a mapping is right. The tests share no state and
 * can run in any order.
 */
#include "case_fold.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace lumatree::cli {
namespace {

TEST(FoldCaseTest, KnownMappings) {
  struct Case {
    char32_t from;
    char32_t to;
    const char* what;
  };
  // Ranges are probed at their edges: U+0040 and U+005B flank A-Z, and U+00D7 is a hole between
  // U+00C0 and U+00DE, where adding 0x20 would wrongly give U+00F7. Values that are no characters,
  // 0x110000 and the lone surrogate 0xDCE9, must come back unchanged.
  const Case cases[] = {
      {U'A', U'a', "ASCII"},
      {U'Z', U'z', "ASCII"},
      {U'a', U'a', "lower case stays"},
      {U'@', U'@', "just before A"},
      {U'[', U'[', "just after Z"},
      {0x00B5, 0x03BC, "MICRO SIGN to mu"},
      {0x00C0, 0x00E0, "Latin-1"},
      {0x00DE, 0x00FE, "Latin-1"},
      {0x00D7, 0x00D7, "the multiplication sign between them"},
      {0x00DF, 0x00DF, "sharp s has a full folding only"},
      {0x1E9E, 0x00DF, "capital sharp s"},
      {0x0130, 0x0130, "dotted capital I: Turkic and full foldings only"},
      {0x0131, 0x0131, "dotless i"},
      {0x017F, U's', "long s into ASCII"},
      {0x212A, U'k', "Kelvin sign into ASCII"},
      {0x2126, 0x03C9, "Ohm sign"},
      {0x0100, 0x0101, "Latin Extended-A, upper and lower alternating"},
      {0x0101, 0x0101, "Latin Extended-A, upper and lower alternating"},
      {0x012E, 0x012F, "Latin Extended-A, upper and lower alternating"},
      {0x03A3, 0x03C3, "capital sigma"},
      {0x03C2, 0x03C3, "final sigma"},
      {0x03C3, 0x03C3, "sigma"},
      {0x0345, 0x03B9, "combining ypogegrammeni"},
      {0x0410, 0x0430, "Cyrillic"},
      {0x042F, 0x044F, "Cyrillic"},
      {0x0400, 0x0450, "Cyrillic"},
      {0x1C80, 0x0432, "Cyrillic small rounded ve"},
      {0x13F8, 0x13F0, "Cherokee small ye"},
      {0xAB70, 0x13A0, "Cherokee small a folds to the capital"},
      {0x023A, 0x2C65, "two UTF-8 bytes fold to three"},
      {0x2C65, 0x2C65, "and that one stays"},
      {0xFF21, 0xFF41, "fullwidth"},
      {0xFF41, 0xFF41, "fullwidth"},
      {0x10400, 0x10428, "Deseret, past the BMP"},
      {0x1E900, 0x1E922, "Adlam"},
      {0x1E921, 0x1E943, "Adlam, the last that folds"},
      {0x1F600, 0x1F600, "emoji"},
      {0x10FFFF, 0x10FFFF, "the last code point"},
      {0x110000, 0x110000, "no code point"},
      {0xDCE9, 0xDCE9, "how an invalid byte is held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "U+" << static_cast<uint32_t>(c.from) << ", " << c.what);
    EXPECT_EQ(static_cast<uint32_t>(FoldCase(c.from)), static_cast<uint32_t>(c.to));
  }
}

// The whole table against the file it was made from, when this machine has it.
TEST(FoldCaseTest, AgreesWithCaseFoldingTxt) {
  std::ifstream file("/usr/share/unicode/CaseFolding.txt");
  if (!file) GTEST_SKIP() << "no /usr/share/unicode/CaseFolding.txt (Debian's unicode-data)";
  std::map<char32_t, char32_t> expected;
  std::string line;
  while (std::getline(file, line)) {
    // Without a '#' find gives npos and the line stays whole. A line that is all comment becomes
    // empty, sscanf returns EOF for it, and the check for 3 skips it.
    line = line.substr(0, line.find('#'));
    unsigned from = 0;
    unsigned to = 0;
    char status = 0;
    if (std::sscanf(line.c_str(), "%x; %c; %x;", &from, &status, &to) != 3) continue;
    // C and S are the one-to-one foldings. The filter is needed because "00DF; F; 0073 0073;" also
    // gives three conversions, with to = 0x73, and would have sharp s fold to 's'.
    if (status == 'C' || status == 'S') expected[from] = to;
  }
  // A file that opens but is cut short or laid out differently stops the test here, instead of
  // showing up as wrong folds.
  ASSERT_GT(expected.size(), 1400u);
  int wrong = 0;
  // Ten mismatches are enough to see a pattern; a table shifted by one would otherwise print a
  // failure for hundreds of code points.
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    const auto it = expected.find(c);
    const char32_t want = it == expected.end() ? c : it->second;
    if (FoldCase(c) != want) {
      ++wrong;
      ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c) << " folds to U+"
                    << static_cast<uint32_t>(FoldCase(c)) << ", not U+"
                    << static_cast<uint32_t>(want);
    }
  }
}

TEST(FoldCaseTest, FoldingTwiceChangesNothing) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const char32_t once = FoldCase(c);
    // A mapping must not lead to a code point that itself folds on: U+1E9E gives U+00DF, which has
    // to stay U+00DF.
    if (FoldCase(once) != once) {
      FAIL() << std::hex << "U+" << static_cast<uint32_t>(c);
    }
  }
}

// The byte-level matchers trust it to know every way into ASCII.
TEST(FoldCaseTest, FoldIntoAsciiKnowsEveryCodePointThatFoldsIntoAscii) {
  EXPECT_EQ(FoldIntoAscii(0x212A), U'k');
  EXPECT_EQ(FoldIntoAscii(0x017F), U's');
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const char32_t folded = FoldCase(c);
    // 0 stands for "does not fold into ASCII": U+00C0 folds to U+00E0, so 0 is expected, while 'K'
    // and U+212A both expect 'k'. For U+0000 the two meanings coincide.
    if (FoldIntoAscii(c) != (folded < 0x80 ? folded : 0)) {
      FAIL() << std::hex << "U+" << static_cast<uint32_t>(c);
    }
  }
}

// What the bracket expressions build on: the folds of a range, against FoldCase one by one.
TEST(FoldCaseTest, FoldsOfRangeAgreeWithFoldCase) {
  // The fixed seed gives the same ranges on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::pair<char32_t, char32_t>> ranges = {
      {U'A', U'Z'},       {U'a', U'z'},       {0x0101, 0x0101}, {0x0100, 0x0101}, {0x0101, 0x012F},
      {0x0000, 0x10FFFF}, {0x1E900, 0x1E921}, {0x03A3, 0x03A3}, {0x212A, 0x212A}};
  for (int i = 0; i < 200; ++i) {
    // Starts lie below 0x2000 and a range holds at most 300 code points, so the highest one
    // reached is 0x1FFF + 299 = 0x212A.
    const char32_t first = random() % 0x2000;
    ranges.push_back({first, first + random() % 300});
  }
  for (const auto& [first, last] : ranges) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<uint32_t>(first) << "..U+"
                                    << static_cast<uint32_t>(last));
    std::vector<char32_t> folds;
    AppendFoldsOfRange(first, last, &folds);
    std::set<char32_t> want;
    for (char32_t c = first; c <= last; ++c) {
      // Code points that fold to themselves add nothing: U+0100..U+0101 wants just U+0101, and
      // U+0101 alone wants an empty set.
      if (FoldCase(c) != c) want.insert(FoldCase(c));
    }
    // Compared as sets, since order and repeats do not matter: U+03A3 and U+03C2 both fold to
    // U+03C3.
    EXPECT_EQ(std::set<char32_t>(folds.begin(), folds.end()), want);
  }
}

TEST(AppendFoldedUtf8Test, FoldsValidCharactersAndKeepsOtherBytes) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"", ""},
      {"IMG_0001.JPG", "img_0001.jpg"},
      {"ÄRGER.TXT", "ärger.txt"},
      {"STRASSE Straße STRAẞE", "strasse straße straße"},  // simple folding: ß is not "ss"
      {"ΛΌΓΟΣ λόγος", "λόγοσ λόγοσ"},                      // final sigma too
      {"ПРИВЕТ Ёж", "привет ёж"},
      {"家族写真😀", "家族写真😀"},
      {"\u212Aelvin", "kelvin"},                 // three bytes fold to one
      {"\u023A", "\u2C65"},                      // two bytes fold to three
      {"\U00010400", "\U00010428"},              // Deseret, past the BMP
      {"\xC9T\xC9.TXT", "\xC9t\xC9.txt"},        // Windows-1252 "ÉTÉ": bytes kept, A-Z folded
      {"A\xE2\x84", "a\xE2\x84"},                // a cut sequence at the end
      {"\xE2\x84Q", "\xE2\x84q"},                // and one cut short by an ASCII byte
      {"\xC0\xC1\xAF", "\xC0\xC1\xAF"},          // overlong forms
      {"\xED\xA0\x80", "\xED\xA0\x80"},          // an encoded surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // past U+10FFFF
      {"\xC3\xA9\xA9", "\xC3\xA9\xA9"},          // a stray continuation byte after é
      {"\xC3\x89\xFF", "\xC3\xA9\xFF"},          // É folds, the byte after it stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text already in the output shows that the function appends and does not clear or
    // overwrite it.
    std::string out = "kept|";
    AppendFoldedUtf8(c.text, &out);
    EXPECT_EQ(out, std::string("kept|") + c.folded);
  }
}

}  // namespace
}  // namespace lumatree::cli
