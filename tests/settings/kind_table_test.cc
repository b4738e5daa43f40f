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
  // In key order, which is the order of the saved list-mode lines.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {".7z", 13},     {".ace", 2},      {".arj", 3},       {".bin", 11},    {".cab", 4},
      {".cpio", 19},   {".deb", 22},     {".img", 11},      {".iso", 11},    {".jar", 5},
      {".lha", 20},    {".lzh", 20},     {".nrg", 11},      {".pkg", 21},    {".rar", 6},
      {".rpm", 23},    {".tar", 7},      {".tar.bz", 8},    {".tar.bz2", 8}, {".tar.gz", 9},
      {".tar.lz", 16}, {".tar.lz4", 18}, {".tar.lzma", 17}, {".tar.xz", 14}, {".tar.zst", 15},
      {".tbz", 8},     {".tbz2", 8},     {".tgz", 9},       {".tlz", 16},    {".txz", 14},
      {".tzst", 15},   {".udeb", 22},    {".xar", 21},      {".zip", 10},
  };
  std::vector<std::pair<std::string, int32_t>> actual;
  for (const auto& [key, record] : settings_.KindTable) {
    actual.emplace_back(key, record.kind);
    EXPECT_EQ(record.list_mode, ListAlways) << key;
    EXPECT_TRUE(record.plugin == settings_.PluginTable.end()) << key;
  }
  EXPECT_EQ(actual, expected);

  // Filling again starts from scratch.
  settings_.ApplyEquivalenceLine("zip=war");
  settings_.ApplyListMode("zip", ListNever);
  settings_.FillBuiltInKinds();
  EXPECT_EQ(settings_.KindTable.size(), 34u);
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
      // The newer kinds: each compressed TAR by its double suffix or its short form, never by the
      // compressor's own suffix alone, and never by a key that merely begins the same way.
      {"x.7z", 13},
      {"Photos.7Z", 13},
      {"x.7z.001", 0},
      {"a.tar.xz", 14},
      {"a.TXZ", 14},
      {"x.xz", 0},
      {"a.tar.zst", 15},
      {"linux-6.1.pkg.tar.zst", 15},
      {"a.tzst", 15},
      {"x.zst", 0},
      {"a.tar.lz", 16},
      {"a.tlz", 16},
      {"x.lz", 0},
      {"a.tar.lzma", 17},
      {"x.lzma", 0},
      {"a.tar.lz4", 18},
      {"x.lz4", 0},
      {"a.tar.lz5", 0},
      {"initrd.cpio", 19},
      {"a.lzh", 20},
      {"a.LHA", 20},
      {"a.xar", 21},
      {"Installer.pkg", 21},
      {"p_1.0_amd64.deb", 22},
      {"p.udeb", 22},
      {"p-1.0-1.x86_64.rpm", 23},
      {"p.src.rpm", 23},
      {"C:\\my.deb\\a.tar.xz", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings_.KindByName(c.name), c.kind);
  }
}

TEST_F(KindTableTest, PluginKindsNeverReplaceBuiltInsAndSetCurrentPlugin) {
  // Plug-ins the host registers for zip and 7z leave those files to our own listers.
  AddPlugins({".zip", ".7z", ".arc", ".ARC"});
  EXPECT_EQ(settings_.KindTable.size(), 36u);

  EXPECT_EQ(settings_.KindByName("a.arc"), kKindForeign);
  ASSERT_TRUE(settings_.CurrentPlugin != settings_.PluginTable.end());
  EXPECT_EQ(settings_.CurrentPlugin->first, ".arc");
  EXPECT_EQ(settings_.CurrentPlugin->second.path, "C:\\plugins\\arc.wcx");

  // Names are lower-cased, so a key kept in the host's upper case is never matched.
  EXPECT_EQ(settings_.KindByName("B.ARC"), kKindForeign);
  EXPECT_EQ(settings_.CurrentPlugin->first, ".arc");
  EXPECT_EQ(settings_.KindTable.at(".ARC").kind, kKindForeign);

  for (const auto& [name, kind] :
       std::vector<std::pair<std::string, int32_t>>{{"a.zip", kKindZip}, {"a.7z", kKindSevenZip}}) {
    SCOPED_TRACE(name);
    settings_.KindByName("a.arc");
    EXPECT_EQ(settings_.KindByName(name), kind);
    EXPECT_TRUE(settings_.CurrentPlugin == settings_.PluginTable.end());
  }

  // A miss leaves the last position alone.
  settings_.KindByName("a.arc");
  EXPECT_EQ(settings_.KindByName("a.txt"), kKindPlainFile);
  EXPECT_EQ(settings_.CurrentPlugin->first, ".arc");
}

TEST_F(KindTableTest, EquivalenceLinesAddOnlyNewKeysWithTheLeftKind) {
  AddPlugins({".arc"});
  settings_.ApplyListMode("zip", ListNever);
  const size_t built = settings_.KindTable.size();

  settings_.ApplyEquivalenceLine("zip=war,ear");
  settings_.ApplyEquivalenceLine("zip=jar");
  settings_.ApplyEquivalenceLine("nosuch=abc");
  settings_.ApplyEquivalenceLine("arc=foo");
  settings_.ApplyEquivalenceLine("deb=ipk");  // the newer kinds copy like the first ones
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
      {"x.gz", 6},   {"x.tar.gz", 9}, {"x.y.gz", 6}, {"x.ipk", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings_.KindByName(c.name), c.kind);
  }
  EXPECT_EQ(settings_.KindTable.size(), built + 9);

  settings_.KindByName("x.foo");
  ASSERT_TRUE(settings_.CurrentPlugin != settings_.PluginTable.end());
  EXPECT_EQ(settings_.CurrentPlugin->first, ".arc");
  // New names start always-listed, whatever the mode of the extension they copy.
  EXPECT_EQ(settings_.GetListMode("x.war"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("x.zip"), ListNever);
}

TEST_F(KindTableTest, ApplyListModeNeedsTheExactKey) {
  settings_.ApplyListMode("tar.gz", ListNever);
  settings_.ApplyListMode("ZIP", ListNever);   // keys are lower case
  settings_.ApplyListMode("nosuch", ListAsk);  // creates nothing
  settings_.ApplyListMode("x.rar", ListAsk);   // no suffix search here
  EXPECT_EQ(settings_.KindTable.size(), 34u);
  EXPECT_EQ(settings_.GetListMode("a.tar.gz"), ListNever);
  EXPECT_EQ(settings_.GetListMode("a.tgz"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("a.tar"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("a.rar"), ListAlways);
}

TEST_F(KindTableTest, SetAndGetListModeIgnoreCaseAndUseTheFirstSuffixFound) {
  settings_.SetListMode("Data.ZIP", ListNever);
  EXPECT_EQ(settings_.GetListMode("other.zip"), ListNever);
  EXPECT_EQ(settings_.GetListMode("OTHER.Zip"), ListNever);
  EXPECT_EQ(settings_.KindTable.at(".zip").list_mode, ListNever);

  settings_.SetListMode("Backup.Tar.Gz", ListAsk);
  EXPECT_EQ(settings_.GetListMode("x.tar.gz"), ListAsk);
  EXPECT_EQ(settings_.GetListMode("x.tar"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("x.tgz"), ListAlways);

  // Names without an entry read as always-listed and change nothing.
  settings_.SetListMode("readme", ListNever);
  settings_.SetListMode("notes.txt", ListNever);
  EXPECT_EQ(settings_.GetListMode("readme"), ListAlways);
  EXPECT_EQ(settings_.GetListMode("notes.txt"), ListAlways);
  EXPECT_EQ(settings_.KindTable.size(), 34u);
  int never = 0;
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
