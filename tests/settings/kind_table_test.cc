/*
 * Checks the table that maps a file extension to an archive kind, a list mode and possibly a
 * plug-in. Rows come from three steps that build on each other: the built-in kinds, then the kinds
 * of the registered plug-ins, then equivalence lines that copy the kind of an existing row. Keys
 * carry a leading dot, and a step that adds rows never replaces one already there. Lookups by file
 * name lower-case the name and try its suffixes from the longest to the shortest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"

namespace lumatree {
namespace {

class KindTableTest : public ::testing::Test {
 protected:
  // Every test starts from the same 17 built-in rows, and the size checks below count from there.
  KindTableTest() { settings_.FillBuiltInKinds(); }

  // Registers host plug-ins the way the host's [PackerPlugins] list would, then their kinds.
  void AddPlugins(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      // The key carries its dot and the path does not: ".7z" gives "C:\plugins\7z.wcx". An empty
      // key would make substr throw.
      settings_.PluginTable[key] = PluginRecord{"C:\\plugins\\" + key.substr(1) + ".wcx", 0};
    }
    // The kinds are derived from PluginTable, so its rows must be in place before this call.
    settings_.AddPluginKinds();
  }

  Settings settings_;
};

TEST_F(KindTableTest, BuiltInTable) {
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {".ace", 2},    {".arj", 3},  {".bin", 11}, {".cab", 4}, {".img", 11},   {".iso", 11},
      {".jar", 5},    {".nrg", 11}, {".rar", 6},  {".tar", 7}, {".tar.bz", 8}, {".tar.bz2", 8},
      {".tar.gz", 9}, {".tbz", 8},  {".tbz2", 8}, {".tgz", 9}, {".zip", 10},
  };
  std::vector<std::pair<std::string, int32_t>> actual;
  for (const auto& [key, record] : settings_.KindTable) {
    actual.emplace_back(key, record.kind);
    EXPECT_EQ(record.list_mode, ListAlways) << key;
    // The end position of PluginTable stands for "no plug-in", so a built-in row has no path to
    // follow.
    EXPECT_TRUE(record.plugin == settings_.PluginTable.end()) << key;
  }
  // The order is compared too, so a new built-in belongs at its place in ascending key order.
  EXPECT_EQ(actual, expected);

  // Filling again starts from scratch.
  settings_.ApplyEquivalenceLine("zip=war");
  settings_.ApplyListMode("zip", ListNever);
  settings_.FillBuiltInKinds();
  // The equivalence added a row for ".war" and the list mode of ".zip" was changed; a count of 17
  // and ListAlways show that both are undone.
  EXPECT_EQ(settings_.KindTable.size(), 17u);
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListAlways);
}

TEST_F(KindTableTest, KindByNameTriesSuffixesFromTheLeftmostDot) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"Photos.TAR.GZ", 9},
      {"x.tbz2", 8},
      {"x.tar.bz", 8},
      {"x.tar.bz2", 8},
      {"x.bz2", 0},
      {"x.gz", 0},
      {"x.tar", 7},
      {"a.tgz", 9},
      {"Disc.NRG", 11},
      {"a.bin", 11},
      {"b.img", 11},
      {"c.iso", 11},
      {"my.backup.zip", 10},
      {"readme", 0},
      {"folder\\", 1},
      {"x.zip\\", 1},
      {"a.ace", 2},
      {"a.arj", 3},
      {"a.cab", 4},
      {"a.JAR", 5},
      {"a.rar", 6},
      {"", 0},
      {".", 0},
      {"a.", 0},
      {".zip", 10},
      {"zip", 0},
      {"x.zip.bak", 0},
      {"x.zipx", 0},
      {"C:\\Data\\pack.zip", 10},
      {"C:\\my.zip\\file", 0},  // the dot of a folder yields a suffix with a backslash
      {"C:\\my.dir\\a.tar.gz", 9},
      {"a.\xC4.zip", 10},  // bytes above ASCII are left alone
  };
  // "Photos.TAR.GZ" is tried as ".tar.gz" and gives 9 at once. "my.backup.zip" fails as
  // ".backup.zip" and then matches ".zip". "x.zip.bak" matches neither ".zip.bak" nor ".bak", so
  // it stays 0. A trailing backslash gives 1 even after ".zip".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings_.KindByName(c.name), c.kind);
  }
}

TEST_F(KindTableTest, PluginKindsNeverReplaceBuiltInsAndSetCurrentPlugin) {
  AddPlugins({".zip", ".7z", ".7Z"});
  // 17 built-ins plus ".7z" and ".7Z", which are separate keys; ".zip" already exists and keeps
  // its built-in kind.
  EXPECT_EQ(settings_.KindTable.size(), 19u);

  EXPECT_EQ(settings_.KindByName("a.7z"), kKindForeign);
  ASSERT_TRUE(settings_.CurrentPlugin != settings_.PluginTable.end());
  EXPECT_EQ(settings_.CurrentPlugin->first, ".7z");
  EXPECT_EQ(settings_.CurrentPlugin->second.path, "C:\\plugins\\7z.wcx");

  // Names are lower-cased, so a key kept in the host's upper case is never matched.
  EXPECT_EQ(settings_.KindByName("B.7Z"), kKindForeign);
  EXPECT_EQ(settings_.CurrentPlugin->first, ".7z");
  EXPECT_EQ(settings_.KindTable.at(".7Z").kind, kKindForeign);

  EXPECT_EQ(settings_.KindByName("a.zip"), kKindZip);
  // A match on a built-in kind resets CurrentPlugin to the end, so the plug-in of an earlier
  // lookup is not kept for it.
  EXPECT_TRUE(settings_.CurrentPlugin == settings_.PluginTable.end());

  // A miss leaves the last position alone.
  settings_.KindByName("a.7z");
  EXPECT_EQ(settings_.KindByName("a.txt"), kKindPlainFile);
  // The position is only meaningful after a lookup that found something; here it still points at
  // the plug-in of the lookup before.
  EXPECT_EQ(settings_.CurrentPlugin->first, ".7z");
}

TEST_F(KindTableTest, EquivalenceLinesAddOnlyNewKeysWithTheLeftKind) {
  AddPlugins({".7z"});
  settings_.ApplyListMode("zip", ListNever);
  // 18 rows: the built-ins and ".7z".
  const size_t built = settings_.KindTable.size();

  settings_.ApplyEquivalenceLine("zip=war,ear");
  settings_.ApplyEquivalenceLine("zip=jar");
  settings_.ApplyEquivalenceLine("nosuch=abc");
  settings_.ApplyEquivalenceLine("7z=foo");
  // A line feed separates names just as a comma does, and empty names are skipped, so this adds a,
  // b and c.
  settings_.ApplyEquivalenceLine("tar.gz=a\nb,,c,");
  settings_.ApplyEquivalenceLine("war=warx");  // an equivalence may name an earlier one
  settings_.ApplyEquivalenceLine("iso=");
  settings_.ApplyEquivalenceLine("noequals");
  settings_.ApplyEquivalenceLine("zip =bad");
  settings_.ApplyEquivalenceLine("rar=gz");  // '.tar.gz' is still tried before '.gz'

  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"x.war", 10}, {"x.ear", 10},   {"x.jar", 5},  {"x.abc", 0},   {"x.foo", 12},
      {"x.a", 9},    {"x.b", 9},      {"x.c", 9},    {"x.warx", 10}, {"x.bad", 0},
      {"x.gz", 6},   {"x.tar.gz", 9}, {"x.y.gz", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings_.KindByName(c.name), c.kind);
  }
  // The eight new rows are war, ear, foo, a, b, c, warx and gz. The other lines add nothing: jar
  // exists, nosuch is unknown, "iso=" names nothing, "noequals" has no '=', and "zip " with its
  // blank matches no key.
  EXPECT_EQ(settings_.KindTable.size(), built + 8);

  settings_.KindByName("x.foo");
  ASSERT_TRUE(settings_.CurrentPlugin != settings_.PluginTable.end());
  // The copied row takes over the plug-in of ".7z" along with its kind, so CurrentPlugin is set
  // for ".foo" as well.
  EXPECT_EQ(settings_.CurrentPlugin->first, ".7z");
  // New names start always-listed, whatever the mode of the extension they copy.
  EXPECT_EQ(settings_.GetListMode("x.war"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("x.zip"), ListNever);
}

TEST_F(KindTableTest, ApplyListModeNeedsTheExactKey) {
  settings_.ApplyListMode("tar.gz", ListNever);
  settings_.ApplyListMode("ZIP", ListNever);   // keys are lower case
  settings_.ApplyListMode("nosuch", ListAsk);  // creates nothing
  settings_.ApplyListMode("x.rar", ListAsk);   // no suffix search here
  // Still 17 rows, so the mode for "nosuch" was dropped and not stored.
  EXPECT_EQ(settings_.KindTable.size(), 17u);
  EXPECT_EQ(settings_.GetListMode("a.tar.gz"), ListNever);
  EXPECT_EQ(settings_.GetListMode("a.tgz"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("a.tar"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("a.rar"), ListAlways);
}

TEST_F(KindTableTest, SetAndGetListModeIgnoreCaseAndUseTheFirstSuffixFound) {
  settings_.SetListMode("Data.ZIP", ListNever);
  // The mode belongs to the extension's row, so setting it through one file name changes it for
  // every name that ends in ".zip".
  EXPECT_EQ(settings_.GetListMode("other.zip"), ListNever);
  EXPECT_EQ(settings_.GetListMode("OTHER.Zip"), ListNever);
  EXPECT_EQ(settings_.KindTable.at(".zip").list_mode, ListNever);

  settings_.SetListMode("Backup.Tar.Gz", ListAsk);
  EXPECT_EQ(settings_.GetListMode("x.tar.gz"), ListAsk);
  EXPECT_EQ(settings_.GetListMode("x.tar"), ListAlways);
  // ".tgz" has the same kind as ".tar.gz" but a row, and so a mode, of its own.
  EXPECT_EQ(settings_.GetListMode("x.tgz"), ListAlways);

  // Names without an entry read as always-listed and change nothing.
  settings_.SetListMode("readme", ListNever);
  settings_.SetListMode("notes.txt", ListNever);
  EXPECT_EQ(settings_.GetListMode("readme"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("notes.txt"), ListAlways);
  EXPECT_EQ(settings_.KindTable.size(), 17u);
  int never = 0;
  // The comparison adds 1 or 0. The one row counted is ".zip", set at the start, so the two names
  // without an entry changed nothing.
  for (const auto& [key, record] : settings_.KindTable) never += record.list_mode == ListNever;
  EXPECT_EQ(never, 1);
}

TEST_F(KindTableTest, ExtensionsAreCutToFiftyCharacters) {
  const std::string fifty(kMaxExtensionName, 'e');
  const std::string sixty = fifty + "ffffffffff";
  settings_.ApplyEquivalenceLine("zip=" + sixty);
  // The limit counts the characters after the dot, so the key itself is 51 long.
  EXPECT_EQ(settings_.KindTable.count("." + fifty), 1u);
  EXPECT_EQ(settings_.KindTable.count("." + sixty), 0u);

  // Lookups cut the same way, so the long name finds the entry its line made.
  EXPECT_EQ(settings_.KindByName("a." + sixty), kKindZip);
  EXPECT_EQ(settings_.KindByName("a." + fifty), kKindZip);
  // 49 characters do not match: the cut applies to long names only, and the lookup is exact and
  // not by prefix.
  EXPECT_EQ(settings_.KindByName("a." + fifty.substr(1)), kKindPlainFile);

  settings_.ApplyListMode(sixty, ListAsk);
  EXPECT_EQ(settings_.GetListMode("a." + fifty), ListAsk);

  // A left side longer than a key is cut before it is looked up, too.
  settings_.ApplyEquivalenceLine(sixty + "=zz");
  EXPECT_EQ(settings_.KindByName("a.zz"), kKindZip);
}

}  // namespace
}  // namespace lumatree
