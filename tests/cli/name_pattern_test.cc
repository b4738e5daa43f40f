/*
 * Checks glob and regex name patterns through two calls, NamePattern::Compile and then Matches on
 * the result, against tables of expected answers and against other implementations. Most tests
 * hand rows to ExpectCases, which compiles each row's pattern through Compiled and compares one
 * match. Where a table would cover too little, generated names are run through two equivalent
 * patterns or through the C library's fnmatch. Patterns that must be refused skip the helpers and
 * call Compile directly, so that exit status, message and the untouched output pointer can be
 * checked. The last test shares one compiled pattern between threads and compares their answers
 * with those of a single thread.
 */
#include "name_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<fnmatch.h>)
#include <fnmatch.h>
// The fnmatch comparison exists only where the header does, so on a platform without it that test
// is absent from the run rather than reported as skipped.
#define LUMATREE_HAVE_FNMATCH 1
#endif

namespace lumatree::cli {
namespace {

// Named so that a table row does not end in two bare bools, where the case argument and the
// expected answer could be swapped without the compiler noticing.
constexpr bool kIgnoreCase = false;  // the respect_case argument
constexpr bool kRespectCase = true;
// Where wchar_t holds UTF-16 (Windows), a regex sees a character past U+FFFF as two.
constexpr bool kWideIsUtf32 = sizeof(wchar_t) == 4;

// One row of a table. The strings are borrowed, so they must outlive the ExpectCases call; being C
// strings, they also cannot hold a zero byte.
struct Case {
  const char* pattern;
  const char* text;
  bool respect_case;
  bool matches;
};

// Returns whatever Compile left in the output pointer, which can be null after a failure. The
// failure is already recorded by then, but a caller must still test the pointer before it calls
// Matches.
std::unique_ptr<NamePattern> Compiled(std::string_view pattern, PatternSyntax syntax,
                                      bool respect_case) {
  std::unique_ptr<NamePattern> compiled;
  const Outcome outcome = NamePattern::Compile(pattern, syntax, respect_case, &compiled);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_TRUE(outcome.ok()) << outcome.message();
  return compiled;
}

// Compiles afresh for each row, even when neighbouring rows share a pattern, so no row depends on
// one before it.
void ExpectCases(PatternSyntax syntax, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All rows fail at the same source line, so the trace is what tells which row it was. It lasts
    // for one turn of the loop.
    SCOPED_TRACE(testing::Message() << "pattern '" << c.pattern << "', text '" << c.text << "', "
                                    << (c.respect_case ? "respecting case" : "ignoring case"));
    const std::unique_ptr<NamePattern> pattern = Compiled(c.pattern, syntax, c.respect_case);
    // A pattern that does not compile has already failed the test in Compiled; skipping the match
    // lets the remaining rows still run instead of dereferencing null.
    if (pattern) {
      EXPECT_EQ(pattern->Matches(c.text), c.matches);
    }
  }
}

TEST(NamePatternGlobTest, WildcardsAndAnchoring) {
  // A glob must cover the whole name, and '/' is an ordinary character to both '*' and '?'. In the
  // last two rows IMG_0001234.jpg matches with '*' taking 000, '?' taking 2 and the second '*'
  // taking 4. In IMG_0001244.jpg the only 1 is followed by 24, so the 3 is never found.
  ExpectCases(PatternSyntax::kGlob, {
                                        {"*.jpg", "a.jpg", kIgnoreCase, true},
                                        {"*.jpg", ".jpg", kIgnoreCase, true},
                                        {"*.jpg", "jpg", kIgnoreCase, false},
                                        {"*.jpg", "a.jpg.txt", kIgnoreCase, false},
                                        {"*.jpg", "dir/a.jpg", kIgnoreCase, true},
                                        {"IMG_*", "IMG_0001.jpg", kIgnoreCase, true},
                                        {"IMG_*", "IMG_", kIgnoreCase, true},
                                        {"IMG_*", "IMG", kIgnoreCase, false},
                                        {"IMG_*", "xIMG_1", kIgnoreCase, false},
                                        {"*0001*", "IMG_0001.jpg", kIgnoreCase, true},
                                        {"*0001*", "0001", kIgnoreCase, true},
                                        {"*0001*", "000", kIgnoreCase, false},
                                        {"*0001*", "IMG_0010.jpg", kIgnoreCase, false},
                                        {"abc", "abc", kIgnoreCase, true},
                                        {"abc", "xabc", kIgnoreCase, false},
                                        {"abc", "abcx", kIgnoreCase, false},
                                        {"", "", kIgnoreCase, true},
                                        {"", "a", kIgnoreCase, false},
                                        {"*", "", kIgnoreCase, true},
                                        {"*", "any/thing", kIgnoreCase, true},
                                        {"**", "x", kIgnoreCase, true},
                                        {"a**b", "ab", kIgnoreCase, true},
                                        {"a*b*c", "aXbYc", kIgnoreCase, true},
                                        {"a*b*c", "aXbY", kIgnoreCase, false},
                                        {"a*c", "a/b/c", kIgnoreCase, true},
                                        {"*a*", "bab", kIgnoreCase, true},
                                        {"*ab", "aab", kIgnoreCase, true},
                                        {"?", "a", kIgnoreCase, true},
                                        {"?", "", kIgnoreCase, false},
                                        {"?", "ab", kIgnoreCase, false},
                                        {"a?c", "a/c", kIgnoreCase, true},
                                        {"IMG_*1?3*.jp[gG]", "IMG_0001234.jpg", kIgnoreCase, true},
                                        {"IMG_*1?3*.jp[gG]", "IMG_0001244.jpg", kIgnoreCase, false},
                                    });
}

TEST(NamePatternGlobTest, CaseByUnicodeSimpleFolding) {
  // Simple folding maps one character to one character. So ß equals ẞ but not the two letters SS,
  // and σ, ς and Σ are all equal when case is ignored, wherever they stand in the word. Characters
  // that merely look related, such as 真 and 眞, stay different.
  ExpectCases(PatternSyntax::kGlob, {
                                        {"*.JPG", "a.jpg", kIgnoreCase, true},
                                        {"*.jpg", "A.JPG", kIgnoreCase, true},
                                        {"*.jpg", "A.JPG", kRespectCase, false},
                                        {"*.JPG", "A.JPG", kRespectCase, true},
                                        {"img_*", "IMG_1", kIgnoreCase, true},
                                        {"img_*", "IMG_1", kRespectCase, false},
                                        {"*Foo*", "xfOOx", kIgnoreCase, true},
                                        {"*Foo*", "xfOOx", kRespectCase, false},
                                        {"ABC", "abc", kIgnoreCase, true},
                                        {"ABC", "abc", kRespectCase, false},
                                        {"ÄRGER*", "ärger.txt", kIgnoreCase, true},
                                        {"ärger*", "ÄRGER.TXT", kIgnoreCase, true},
                                        {"ÄRGER*", "ärger.txt", kRespectCase, false},
                                        {"*.tXt", "ÄRGER.TxT", kIgnoreCase, true},
                                        {"straße", "STRASSE", kIgnoreCase, false},
                                        {"straße", "STRAßE", kIgnoreCase, true},
                                        {"STRAẞE", "straße", kIgnoreCase, true},
                                        {"ΛΌΓΟΣ", "λόγος", kIgnoreCase, true},
                                        {"*ς", "ΟΔΟΣ", kIgnoreCase, true},
                                        {"*σ", "οδος", kIgnoreCase, true},
                                        {"*ς", "οδοσ", kRespectCase, false},
                                        {"ПРИВЕТ*", "привет.doc", kIgnoreCase, true},
                                        {"*ёж*", "ЁЖИК", kIgnoreCase, true},
                                        {"*写真*", "家族写真2020.jpg", kIgnoreCase, true},
                                        {"*写真*", "家族写眞.jpg", kIgnoreCase, false},
                                        {"*😀*", "a😀b", kIgnoreCase, true},
                                        {"𐐀*", "𐐨x", kIgnoreCase, true},
                                        {"𐐀*", "𐐨x", kRespectCase, false},
                                        {"i", "İ", kIgnoreCase, false},  // no Turkic folding
                                        {"I", "ı", kIgnoreCase, false},
                                    });
}

// The byte-comparing shapes must hand over to the general matcher where a byte past ASCII may
// fold into the ASCII they compare, or fold to a different length.
TEST(NamePatternGlobTest, FastShapesFallBackWherePastAsciiFolds) {
  ExpectCases(PatternSyntax::kGlob, {
                                        {"*.jpk", "x.jp\u212A", kIgnoreCase, true},
                                        {"*.JPK", "x.jp\u212A", kIgnoreCase, true},
                                        {"*.jpk", "x.jp\u212A", kRespectCase, false},
                                        {"*.jpg", "x.jp\u212A", kIgnoreCase, false},
                                        {"k", "\u212A", kIgnoreCase, true},
                                        {"kk", "\u212A", kIgnoreCase, false},
                                        {"kelvin", "\u212Aelvin", kIgnoreCase, true},
                                        {"kel*", "\u212Aelvin", kIgnoreCase, true},
                                        {"kk*", "\u212A", kIgnoreCase, false},
                                        {"*lvin", "\u212Aelvin", kIgnoreCase, true},
                                        {"*kel*", "x\u212Aelx", kIgnoreCase, true},
                                        {"*kel*", "x\u212Aeex", kIgnoreCase, false},
                                        {"s*", "\u017Fx", kIgnoreCase, true},
                                        {"*.S", "a.\u017F", kIgnoreCase, true},
                                        {"*ss*", "x\u017FSx", kIgnoreCase, true},
                                        {"\u212A*", "kelvin", kIgnoreCase, true},
                                        {"*\u017F", "BOSS", kIgnoreCase, true},
                                        {"ⱥ", "Ⱥ", kIgnoreCase, true},  // 3 bytes against 2
                                        {"*ⱥ", "xȺ", kIgnoreCase, true},
                                        {"Ⱥ*", "ⱥⱥ", kIgnoreCase, true},
                                        {"*é", "CAFÉ", kIgnoreCase, true},
                                        {"*é", "CAFE", kIgnoreCase, false},
                                        {"café", "CAFÉ", kIgnoreCase, true},
                                    });
}

// Names from lists written in other code pages: a byte that is not UTF-8 is one character, equal
// only to the same byte, never to part of a valid character.
TEST(NamePatternGlobTest, InvalidUtf8Bytes) {
  ExpectCases(PatternSyntax::kGlob, {
                                        {"*.txt", "caf\xE9.TXT", kIgnoreCase, true},
                                        {"caf?.txt", "caf\xE9.txt", kIgnoreCase, true},
                                        {"caf??.txt", "caf\xE9.txt", kIgnoreCase, false},
                                        {"?", "\xE9", kIgnoreCase, true},
                                        {"?", "\xE2\x82", kIgnoreCase, false},
                                        {"??", "\xE2\x82", kIgnoreCase, true},
                                        {"?", "é", kIgnoreCase, true},
                                        {"?", "😀", kIgnoreCase, true},
                                        {"??", "😀", kIgnoreCase, false},
                                        {"café*", "caf\xE9", kIgnoreCase, false},
                                        {"CAF\xE9*", "caf\xE9.txt", kIgnoreCase, true},
                                        {"*\xE9", "caf\xC9", kIgnoreCase, false},
                                        {"*\xA9", "é", kIgnoreCase, false},
                                        {"*\xA9", "é", kRespectCase, false},
                                        {"\xC3*", "é", kRespectCase, false},
                                        {"\xC3*", "\xC3x", kRespectCase, true},
                                        {"*\xC3\\\xA9*", "xéx", kRespectCase, false},
                                        {"\xC3\\\xA9", "é", kRespectCase, false},
                                        {"[\xE9\xC9]", "\xC9", kRespectCase, true},
                                        {"[!a]", "\xFF", kIgnoreCase, true},
                                        {"*", "\xFF\xFE", kIgnoreCase, true},
                                    });
}

TEST(NamePatternGlobTest, BracketExpressions) {
  // A ']' directly after '[' or '[!' is a member and does not close the bracket, so "[]-a]" is the
  // range from ']' (5D) to 'a' (61) and holds '^' (5E). An escaped '-' is a plain member, so
  // "[a\\-c]" holds a, - and c but not b. A negated bracket still has to consume one character,
  // hence no match on the empty name. Named classes cover ASCII, though ignoring case lets U+212A
  // into [:lower:] through k.
  ExpectCases(PatternSyntax::kGlob, {
                                        {"[abc]", "b", kRespectCase, true},
                                        {"[abc]", "d", kRespectCase, false},
                                        {"[a-c]x", "bx", kRespectCase, true},
                                        {"[!a-c]", "d", kRespectCase, true},
                                        {"[!a-c]", "b", kRespectCase, false},
                                        {"[^a-c]", "b", kRespectCase, false},
                                        {"[!a-c]", "", kRespectCase, false},
                                        {"[]]", "]", kRespectCase, true},
                                        {"[]a]", "a", kRespectCase, true},
                                        {"[!]]", "]", kRespectCase, false},
                                        {"[!]]", "a", kRespectCase, true},
                                        {"[a-]", "-", kRespectCase, true},
                                        {"[-a]", "-", kRespectCase, true},
                                        {"[]-a]", "^", kRespectCase, true},
                                        {"[\\]]", "]", kRespectCase, true},
                                        {"[\\!a]", "!", kRespectCase, true},
                                        {"[a\\-c]", "b", kRespectCase, false},
                                        {"[a\\-c]", "-", kRespectCase, true},
                                        {"[é-ë]", "ê", kRespectCase, true},
                                        {"[é-ë]", "e", kRespectCase, false},
                                        {"[😀-😂]", "😁", kRespectCase, true},
                                        {"[😀-😂]", "😃", kRespectCase, false},
                                        {"[[:digit:]]*", "7up", kRespectCase, true},
                                        {"[[:digit:]]*", "up7", kRespectCase, false},
                                        {"[[:alpha:][:digit:]_]", "_", kRespectCase, true},
                                        {"[[:alnum:]]", "-", kRespectCase, false},
                                        {"[[:space:]]", " ", kRespectCase, true},
                                        {"[[:space:]]", "\t", kRespectCase, true},
                                        {"[[:punct:]]", "!", kRespectCase, true},
                                        {"[[:punct:]]", "a", kRespectCase, false},
                                        {"[[:alpha:]]", "é", kIgnoreCase, false},  // ASCII only
                                        {"[![:alpha:]]", "é", kIgnoreCase, true},
                                        {"[[:upper:]]", "A", kRespectCase, true},
                                        {"[[:upper:]]", "a", kRespectCase, false},
                                        {"[[:upper:]]", "a", kIgnoreCase, true},
                                        {"[[:lower:]]", "A", kIgnoreCase, true},
                                        {"[[:lower:]]", "\u212A", kIgnoreCase, true},
                                        {"[[:alnum:]]", "\u212A", kRespectCase, false},
                                        {"[![:upper:]]", "a", kIgnoreCase, false},
                                    });
}

// Under folding a character is in a range when any character that folds to the same is.
TEST(NamePatternGlobTest, RangesIgnoringCase) {
  // "[Z-a]" shows the rule best: it spans 5A to 61, that is Z, six punctuation characters and a.
  // So z matches through Z and A matches through a, but b fails because neither b nor B lies
  // inside. Negation is applied after this test, which is why "[!a-z]" refuses Q. "[à-ö]" refuses
  // Ø because ø (F8) lies past ö (F6).
  ExpectCases(PatternSyntax::kGlob,
              {
                  {"[A-Z]", "q", kIgnoreCase, true},        {"[A-Z]", "q", kRespectCase, false},
                  {"[a-z]", "Q", kIgnoreCase, true},        {"[a-z]", "\u212A", kIgnoreCase, true},
                  {"[a-z]", "\u212A", kRespectCase, false}, {"[k]", "\u212A", kIgnoreCase, true},
                  {"[\u212A]", "k", kIgnoreCase, true},     {"[\u212A]", "K", kIgnoreCase, true},
                  {"[\u212A]", "K", kRespectCase, false},   {"[!a-z]", "Q", kIgnoreCase, false},
                  {"[!A-Z]", "q", kIgnoreCase, false},      {"[!A-Z]", "q", kRespectCase, true},
                  {"[À-Ö]", "ä", kIgnoreCase, true},        {"[à-ö]", "Ä", kIgnoreCase, true},
                  {"[à-ö]", "Ø", kIgnoreCase, false},       {"[Α-Ω]", "ς", kIgnoreCase, true},
                  {"[α-ω]", "Σ", kIgnoreCase, true},        {"[а-я]", "Ж", kIgnoreCase, true},
                  {"[Z-a]", "_", kIgnoreCase, true},        {"[Z-a]", "z", kIgnoreCase, true},
                  {"[Z-a]", "A", kIgnoreCase, true},        {"[Z-a]", "b", kIgnoreCase, false},
                  {"[ß]", "ẞ", kIgnoreCase, true},          {"[s]", "ß", kIgnoreCase, false},
              });
}

TEST(NamePatternGlobTest, EscapesAndUnclosedBrackets) {
  // A '[' that is never closed stands for itself, and what follows it keeps its usual meaning: in
  // "[*" the star is still a wildcard. "[\\]" is such a case, since the escaped ']' does not close
  // the bracket, leaving the literal text "[]". For the same reason "[z-a" is plain text and not a
  // reversed range. A '\\' at the very end also stands for itself.
  ExpectCases(PatternSyntax::kGlob,
              {
                  {"\\*", "*", kRespectCase, true},       {"\\*", "a", kRespectCase, false},
                  {"\\?", "?", kRespectCase, true},       {"\\?", "a", kRespectCase, false},
                  {"\\[a]", "[a]", kRespectCase, true},   {"\\[a]", "a", kRespectCase, false},
                  {"a\\\\b", "a\\b", kRespectCase, true}, {"a\\", "a\\", kRespectCase, true},
                  {"\\a", "A", kIgnoreCase, true},        {"*\\*", "x*", kIgnoreCase, true},
                  {"*\\*", "x", kIgnoreCase, false},      {"[", "[", kRespectCase, true},
                  {"[a", "[a", kRespectCase, true},       {"[a", "a", kRespectCase, false},
                  {"a[", "a[", kRespectCase, true},       {"[!", "[!", kRespectCase, true},
                  {"[]", "[]", kRespectCase, true},       {"[z-a", "[z-a", kRespectCase, true},
                  {"[*", "[xyz", kRespectCase, true},     {"[a-", "[a-", kRespectCase, true},
                  {"[\\]", "[]", kRespectCase, true},     {"[a[b]", "[", kRespectCase, true},
              });
}

TEST(NamePatternGlobTest, BadPatternsAreUsageErrors) {
  // The expected message is held in full, so a change of wording in the matcher has to be made
  // here as well.
  struct Bad {
    const char* pattern;
    const char* message;
  };
  // The message quotes the whole pattern but names just the faulty range or class. Range ends are
  // compared as code points and printed as characters: ä (E4) lies after a (61), so ä-a is
  // reversed. Class names respect case even though this test compiles with case ignored, so
  // [:Alpha:] is unknown.
  const Bad cases[] = {
      {"[z-a]", "bad pattern '[z-a]': range z-a is reversed"},
      {"x[!ä-a]*", "bad pattern 'x[!ä-a]*': range ä-a is reversed"},
      {"[[:foo:]]", "bad pattern '[[:foo:]]': unknown character class [:foo:]"},
      {"*[[:Alpha:]x]", "bad pattern '*[[:Alpha:]x]': unknown character class [:Alpha:]"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Declared inside the loop so that it starts out null for every pattern; otherwise the null
    // check below could be answered by an earlier turn.
    std::unique_ptr<NamePattern> pattern;
    const Outcome outcome = NamePattern::Compile(c.pattern, PatternSyntax::kGlob, false, &pattern);
    EXPECT_EQ(outcome.exit_status(), kExitUsage);
    EXPECT_EQ(outcome.message(), c.message);
    // A refused pattern must leave the output null, so callers can never mistake it for a usable
    // matcher.
    EXPECT_EQ(pattern, nullptr);
  }
}

// Backtracking goes back to the last star only, so many stars cost a product, not a power.
TEST(NamePatternGlobTest, ManyStarsOnLongNamesStayQuick) {
  // The names that fail are the costly ones, because every placement has to be ruled out. For
  // "*a*a*a*a*a*b", trying all ways to place the five a's among 10000 would take about 8 * 10^17
  // attempts. Returning to the last star alone keeps the work near pattern length times name
  // length, here 12 * 10000. A loss of that rule would show as a test that does not finish.
  const std::string as(10000, 'a');
  // 5000 characters in 10000 bytes. The upper-case patterns below have to fold each of them, so
  // the limit on backtracking is also tested where plain ASCII comparison is not enough.
  std::string umlauts;
  for (int i = 0; i < 5000; ++i) umlauts += "ä";
  // The rows borrow from as, umlauts and the temporary (as + "b"). The temporary lives until the
  // end of the full expression, which includes the whole ExpectCases call; moving the table into a
  // variable of its own would leave that row with a dangling pointer.
  ExpectCases(PatternSyntax::kGlob, {
                                        {"*a*a*a*a*a*b", as.c_str(), kIgnoreCase, false},
                                        {"*a*a*a*a*a*a", as.c_str(), kIgnoreCase, true},
                                        {"*a*a*a*a*a*b", (as + "b").c_str(), kIgnoreCase, true},
                                        {"a*?*?*?*?*?*b", as.c_str(), kRespectCase, false},
                                        {"*Ä*Ä*Ä*Ä*Ä*b", umlauts.c_str(), kIgnoreCase, false},
                                        {"*Ä*Ä*Ä*Ä*Ä*Ä", umlauts.c_str(), kIgnoreCase, true},
                                        {"*ä*[äb]", umlauts.c_str(), kRespectCase, true},
                                    });
}

// The fast shapes against the same pattern written so that only the general matcher takes it,
// over names built from the characters where byte comparison and folding part ways.
TEST(NamePatternGlobTest, FastShapesAgreeWithTheGeneralMatcher) {
  // Pieces are joined as bytes, so a joint can change the meaning: "\xC3" followed by "\xA9"
  // becomes a valid é, while each alone is an invalid byte.
  const std::vector<std::string> pieces = {"a",      "A",    "k",    "K",    "\u212A", "s", "S",
                                           "\u017F", ".",    "j",    "J",    "é",      "É", "ⱥ",
                                           "Ⱥ",      "\xE9", "\xC3", "\xA9", "ß",      "😀", "*"};
  // Both members must mean the same thing. The general one puts a single character in brackets,
  // which matches exactly what the bare character does; "*[*]" is the bracket form of the escaped
  // star in "*\\*".
  struct Pair {
    const char* fast;
    const char* general;
  };
  const Pair pairs[] = {
      {"*.jk", "*.j[k]"}, {"*.JK", "*.J[K]"}, {"ks*", "k[s]*"}, {"*as*", "*a[s]*"},
      {"ka", "k[a]"},     {"*é", "*[é]"},     {"É*", "[É]*"},   {"*ⱥa*", "*[ⱥ]a*"},
      {"*s", "*[s]"},     {"*ß*", "*[ß]*"},   {"Ⱥ", "[Ⱥ]"},     {"*\\*", "*[*]"},
      {"*.", "*[.]"},     {"a*", "[a]*"},     {"*😀*", "*[😀]*"},
  };
  // Every name of up to three pieces, and some longer ones.
  std::vector<std::string> names = {""};
  // At the top of each turn, begin up to the end of the vector holds exactly the names of length -
  // 1 pieces. With 21 pieces this gives 1 + 21 + 441 + 9261 = 9724 names.
  for (size_t begin = 0, length = 1; length <= 3; ++length) {
    // Taken before anything is appended; with names.size() as the loop limit, the loop would go on
    // to extend the names it has just added and would not end.
    const size_t end = names.size();
    for (size_t i = begin; i < end; ++i) {
      // The sum is a new string, complete before push_back may move the vector's storage, so
      // reading names[i] here is allowed while names grows.
      for (const std::string& piece : pieces) names.push_back(names[i] + piece);
    }
    begin = end;
  }
  // The seed is fixed and the values are reduced with %, not by a standard distribution, whose
  // results may differ between libraries. A failing name therefore comes up again on the next run.
  std::mt19937 random(2024);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    // Four to seven pieces, so these names begin where the exhaustive ones stop.
    for (int j = 4 + random() % 4; j > 0; --j) name += pieces[random() % pieces.size()];
    names.push_back(name);
  }
  for (const Pair& pair : pairs) {
    for (bool respect_case : {false, true}) {
      SCOPED_TRACE(testing::Message() << pair.fast << (respect_case ? " respecting case" : ""));
      const auto fast = Compiled(pair.fast, PatternSyntax::kGlob, respect_case);
      const auto general = Compiled(pair.general, PatternSyntax::kGlob, respect_case);
      // Stops the test here, since the loop below dereferences both pointers for each name.
      ASSERT_TRUE(fast && general);
      int matched = 0;
      for (const std::string& name : names) {
        // No expected value is known for these names, just that the two patterns must agree.
        // ASSERT ends the test at the first difference, as one wrong rule could otherwise report
        // thousands of the 12724 names.
        ASSERT_EQ(fast->Matches(name), general->Matches(name)) << "name '" << name << "'";
        matched += fast->Matches(name);
      }
      EXPECT_GT(matched, 0);  // the names do reach the matching side
    }
  }
}

#ifdef LUMATREE_HAVE_FNMATCH
// For ASCII and respecting case, the C library's fnmatch (no flags, C locale) is the reference.
TEST(NamePatternGlobTest, AgreesWithFnmatchOnAscii) {
  // The characters are nearly all special to a glob, so short random patterns often hit brackets,
  // negation, ranges and escapes. '/' is left out of both sets.
  const std::string pattern_chars = "ab*?[]!^-\\:";
  const std::string text_chars = "ab[]!^-\\:";
  std::mt19937 random(99);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string pattern;
    // Runs once more than the number drawn, giving one to seven characters; the empty pattern is
    // left to the tables.
    for (int j = random() % 7; j >= 0; --j)
      pattern += pattern_chars[random() % pattern_chars.size()];
    std::unique_ptr<NamePattern> compiled;
    // A '\' at the end is left undefined by POSIX: we take it as itself, glibc as no match.
    size_t backslashes = 0;
    // Backslashes pair up from the left, so their number at the end decides whether the last one
    // is escaped. A pattern ending in two has an escaped backslash and is kept; one ending in one
    // or three has a lone one and is skipped.
    while (backslashes < pattern.size() && pattern[pattern.size() - 1 - backslashes] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2) continue;
    // A pattern that Compile refuses, for example one with a reversed range, yields no matcher to
    // ask, so it is passed over here and covered by the usage-error test.
    if (!NamePattern::Compile(pattern, PatternSyntax::kGlob, true, &compiled).ok()) continue;
    for (int k = 0; k < 20; ++k) {
      std::string text;
      // Zero to four characters: short texts keep the chance of a match high enough for both
      // answers to occur.
      for (int j = random() % 5; j > 0; --j) text += text_chars[random() % text_chars.size()];
      // fnmatch returns 0 for a match and another value otherwise, hence the comparison with 0
      // before the two answers are compared.
      ASSERT_EQ(compiled->Matches(text), fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
          << "pattern '" << pattern << "', text '" << text << "'";
      ++compared;
    }
  }
  // Guards against a test that skips nearly everything. At most 20000 * 20 = 400000 comparisons
  // are possible, and each kept pattern adds 20, so more than 5000 patterns must have survived
  // both filters.
  EXPECT_GT(compared, 100000);
}
#endif

TEST(NamePatternRegexTest, SearchesLikeGrepE) {
  // Unlike a glob, an expression may match anywhere in the name unless it is anchored: "jpg" is
  // found in xjpgx, "^jpg" is not found in xjpg, and the empty expression matches any name. Bare
  // parentheses and braces are operators, and "\\(" is the literal character.
  ExpectCases(PatternSyntax::kRegex, {
                                         {"\\.jpe?g$", "a.jpg", kIgnoreCase, true},
                                         {"\\.jpe?g$", "a.JPEG", kIgnoreCase, true},
                                         {"\\.jpe?g$", "a.JPEG", kRespectCase, false},
                                         {"\\.jpe?g$", "a.jpg.txt", kIgnoreCase, false},
                                         {"\\.jpe?g$", "ajpg", kIgnoreCase, false},
                                         {"jpg", "xjpgx", kIgnoreCase, true},
                                         {"^jpg", "xjpg", kIgnoreCase, false},
                                         {"^IMG_[0-9]+\\.", "img_123.jpg", kIgnoreCase, true},
                                         {"^IMG", "img", kRespectCase, false},
                                         {"a|b", "xBx", kIgnoreCase, true},
                                         {"(ab){2}", "xABAB", kIgnoreCase, true},
                                         {"^x{2,3}$", "XX", kIgnoreCase, true},
                                         {"^x{2,3}$", "XXXX", kIgnoreCase, false},
                                         {"\\(x\\)", "(X)", kIgnoreCase, true},
                                         {"\\.", "a", kIgnoreCase, false},
                                         {"", "anything", kIgnoreCase, true},
                                     });
}

TEST(NamePatternRegexTest, CodePointsAndFolding) {
  // '.' and repeat counts work on characters, not bytes: 日本語 is nine bytes and matches "^.{3}$",
  // while the two invalid bytes "\xE2\x82" count as two. "^a😀*b$" must match "ab" even where the
  // emoji is two UTF-16 units. If the star bound to the second unit alone, the first would still
  // be required. A bare '.' takes one unit there, so the last row's answer depends on
  // kWideIsUtf32.
  ExpectCases(
      PatternSyntax::kRegex,
      {
          {"^ärger", "ÄRGER.txt", kIgnoreCase, true},   {"^ÄRGER", "ärger.txt", kIgnoreCase, true},
          {"^ÄRGER", "ärger.txt", kRespectCase, false}, {"^.$", "ä", kIgnoreCase, true},
          {"^.{3}$", "日本語", kIgnoreCase, true},      {"^.$", "\xE9", kIgnoreCase, true},
          {"^..$", "\xE2\x82", kIgnoreCase, true},      {"é", "caf\xE9", kIgnoreCase, false},
          {"\xE9$", "CAF\xE9", kIgnoreCase, true},      {"ς$", "ΛΌΓΟΣ", kIgnoreCase, true},
          {"Σ$", "λόγος", kIgnoreCase, true},           {"k", "\u212A", kIgnoreCase, true},
          {"\u212A", "K", kIgnoreCase, true},           {"\u212A", "K", kRespectCase, false},
          {"straße", "STRASSE", kIgnoreCase, false},    {"😀+$", "a😀😀", kIgnoreCase, true},
          {"^a😀*b$", "ab", kIgnoreCase, true},          {"𐐀", "x𐐨", kIgnoreCase, true},
          {"^.$", "😀", kIgnoreCase, kWideIsUtf32},
      });
}

TEST(NamePatternRegexTest, BracketExpressions) {
  // Inside these brackets a backslash is an ordinary member, unlike in a glob, so "[\\^]" holds
  // both '\\' and '^'. A '^' negates just in first place, and '-' is literal at either end.
  // "[!--]" is the range from '!' (21) to '-' (2D), which includes '#' (23). Folding applies to
  // members and ranges as it does in globs, so QUÉBEC needs é to be listed.
  ExpectCases(PatternSyntax::kRegex, {
                                         {"[A-Z]", "q", kIgnoreCase, true},
                                         {"[A-Z]", "q", kRespectCase, false},
                                         {"^[a-z]+$", "QUEBEC", kIgnoreCase, true},
                                         {"^[a-z]+$", "QUÉBEC", kIgnoreCase, false},
                                         {"^[a-zé]+$", "QUÉBEC", kIgnoreCase, true},
                                         {"^[a-z]$", "\u212A", kIgnoreCase, true},
                                         {"^[à-ö]$", "Ä", kIgnoreCase, true},
                                         {"^[^a-z]$", "Q", kIgnoreCase, false},
                                         {"^[^a-z]$", "Q", kRespectCase, true},
                                         {"[[:upper:]]", "a", kIgnoreCase, true},
                                         {"[[:upper:]]", "a", kRespectCase, false},
                                         {"[[:lower:]]", "A", kIgnoreCase, true},
                                         {"^[[:digit:]]+$", "123", kIgnoreCase, true},
                                         {"^[]x]$", "]", kIgnoreCase, true},
                                         {"^[^]x]$", "]", kIgnoreCase, false},
                                         {"^[^]x]$", "y", kIgnoreCase, true},
                                         {"^[a^]$", "^", kIgnoreCase, true},
                                         {"^[\\^]$", "\\", kIgnoreCase, true},
                                         {"^[\\^]$", "^", kIgnoreCase, true},
                                         {"^[-]$", "-", kIgnoreCase, true},
                                         {"^[a-]$", "-", kIgnoreCase, true},
                                         {"^[[]$", "[", kIgnoreCase, true},
                                         {"^[-^[]$", "[", kIgnoreCase, true},
                                         {"^[-^[]$", "^", kIgnoreCase, true},
                                         {"^[-^[]$", "a", kIgnoreCase, false},
                                         {"^[^^]$", "^", kIgnoreCase, false},
                                         {"^[!--]$", "#", kIgnoreCase, true},
                                         {"^[]-a]$", "^", kIgnoreCase, true},
                                         {"^[]-a]$", "B", kIgnoreCase, false},
                                         {"^[Z-a]$", "A", kIgnoreCase, true},
                                         {"^[[.-.]]$", "-", kIgnoreCase, true},
                                         {"^[[=a=]]$", "A", kIgnoreCase, true},
                                         {"^[[:digit:]-]$", "-", kIgnoreCase, true},
                                         {"^[\xE9]$", "\xE9", kIgnoreCase, true},
                                         {"^[\xE9]$", "é", kIgnoreCase, false},
                                         {"^[^a]$", "\xE9", kIgnoreCase, true},
                                     });
  // With two-byte wchar_t such brackets are refused at compile time, so these rows would fail in
  // Compiled. The second row needs folding as well as wide characters: 𐐩 is not in the range, but
  // its capital 𐐁 is.
  if (kWideIsUtf32) {
    ExpectCases(PatternSyntax::kRegex, {
                                           {"^[😀-😂]$", "😁", kIgnoreCase, true},
                                           {"^[𐐀-𐐂]$", "𐐩", kIgnoreCase, true},
                                       });
  }
}

TEST(NamePatternRegexTest, BadExpressionsGiveTheLibrarysMessage) {
  // Each entry breaks a different rule of the extended syntax, such as an unclosed group, an
  // unfinished repeat count or a repeat with nothing before it.
  for (const char* bad : {"(", "a{", "[z-a]", "\\w", "[a", "[[:foo:]]", "[a-c-e]", "*x"}) {
    SCOPED_TRACE(bad);
    // The wording of e.what() differs between standard libraries, so the expected text is fetched
    // from the one in use rather than written down.
    std::string why;
    try {
      // Built for its exception alone; the object itself is never used.
      std::regex regex(bad, std::regex::extended);
    } catch (const std::regex_error& e) {
      why = e.what();
    }
    // An empty text means that nothing was thrown. There would then be no message to compare with,
    // so the test stops and says which assumption failed.
    ASSERT_FALSE(why.empty()) << "std::regex takes it";
    std::unique_ptr<NamePattern> pattern;
    const Outcome outcome = NamePattern::Compile(bad, PatternSyntax::kRegex, false, &pattern);
    EXPECT_EQ(outcome.exit_status(), kExitUsage);
    EXPECT_EQ(outcome.message(), "bad pattern '" + std::string(bad) + "': " + why);
    EXPECT_EQ(pattern, nullptr);
  }
}

// UTF-16 has no single unit for a bracket to hold such a character in.
TEST(NamePatternRegexTest, BracketsPastTheBmpOnWindows) {
  std::unique_ptr<NamePattern> pattern;
  // In UTF-16 the bracket would read D83D DE00 - D83D DE02: four units, with a range in the middle
  // that runs backwards from DE00 to D83D. The 'x' in front shows that the message quotes the
  // entire pattern and not just the bracket.
  const Outcome outcome = NamePattern::Compile("x[😀-😂]", PatternSyntax::kRegex, false, &pattern);
  // Both outcomes are tested from the same pattern, so the test has something to check on every
  // platform.
  if (kWideIsUtf32) {
    EXPECT_TRUE(outcome.ok()) << outcome.message();
  } else {
    EXPECT_EQ(outcome.message(),
              "bad pattern 'x[😀-😂]': a bracket expression cannot hold characters past U+FFFF "
              "on Windows");
  }
}

// One compiled pattern, many threads: every shape, with names long enough to leave the stack
// buffer of the general matcher.
TEST(NamePatternTest, MatchesFromManyThreadsAtOnce) {
  // The remainders by 2, 3, 5 and 7 vary extension, prefix, length and tail independently, so 200
  // names cover their combinations without a table.
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    std::string name = (i % 3 ? "IMG_" : "Фото_") + std::to_string(i * 7919);
    // Every fifth name gets 300 to 495 x's in front, followed by Ä, which also puts a character
    // past ASCII deep inside the name.
    if (i % 5 == 0) name = std::string(300 + i, 'x') + "Ä" + name;
    name += i % 2 ? ".jpg" : ".JPEG";
    // An invalid byte after the extension keeps the name from ending in .jpg or .JPEG, so these
    // names fall on the non-matching side for all three shapes.
    if (i % 7 == 0) name += "\xE9";
    names.push_back(name);
  }
  struct Shape {
    const char* pattern;
    PatternSyntax syntax;
  };
  // The second shape matches few names. Its ".jp?g" needs four letters after the dot, so .JPEG
  // fits and .jpg does not, and "x[ä]" needs the long prefix. For i = 10 the name is 310 x's, Ä,
  // IMG_79190.JPEG, which matches.
  for (const Shape shape :
       {Shape{"*.jpg", PatternSyntax::kGlob}, Shape{"*x[ä]*_*.jp?g", PatternSyntax::kGlob},
        Shape{"\\.jpe?g$", PatternSyntax::kRegex}}) {
    SCOPED_TRACE(shape.pattern);
    const auto pattern = Compiled(shape.pattern, shape.syntax, false);
    ASSERT_TRUE(pattern);
    std::vector<bool> expected;
    // Filled by one thread before the others start and only read after that. That order matters:
    // vector<bool> packs its elements into shared words, so writing to it from several threads
    // would be a data race even at different indexes.
    for (const std::string& name : names) expected.push_back(pattern->Matches(name));
    // Threads count mismatches here instead of using test assertions, so a failure gives one
    // number and not a flood of messages from eight threads.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // t is captured by value because the loop goes on changing it while the threads run. The
      // rest is captured by reference, which holds because those objects outlive the join below.
      threads.emplace_back([&, t] {
        for (int round = 0; round < 50; ++round) {
          for (size_t i = 0; i < names.size(); ++i) {
            // Each thread starts 31 names after the one before, so at any moment they tend to be
            // on different names, long and short mixed. State shared inside the pattern would then
            // be more likely to give a wrong answer.
            const size_t at = (i + t * 31) % names.size();
            if (pattern->Matches(names[at]) != expected[at]) ++wrong;
          }
        }
      });
    }
    // Must come before wrong is read, to have the final count, and before the vector is destroyed,
    // because destroying a std::thread that is still joinable terminates the program.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Both answers must occur for each shape; if all names gave the same one, a mix-up between
    // threads could go unseen.
    EXPECT_NE(std::count(expected.begin(), expected.end(), true), 0);
    EXPECT_NE(std::count(expected.begin(), expected.end(), false), 0);
  }
}

}  // namespace
}  // namespace lumatree::cli
