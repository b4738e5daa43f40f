/*
 * Checks how Settings turns the text of a settings file into options, a table of extensions with
 * their list modes and a line format, and how it writes them back. The fixture points one Settings
 * object at a file in its own temporary folder; tests write that file, load it, then read fields,
 * ask about file names or compare saved text. SettingsText gives lines ending in "\n" while the
 * saved file has "\r\n", so expected text is kept in the first form and converted for comparisons
 * with the disk. Other tests make a save fail and check that the folder is as it was.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

// What a new object saves: default options, no host plug-ins, no equivalence lines.
constexpr std::string_view kDefaultText =
    ";You can edit this file, but be aware that your comments will not be preserved\n"
    "[ListingOptions]\n"
    ";Whether to list archives, can be \"yes\" or \"no\"\n"
    "ListArchives=yes\n"
    "ListAlways=7z,ace,arj,bin,cab,cpio,deb,img,iso,jar,lha,lzh,nrg,pkg,rar,rpm,tar,tar.bz,tar.bz2,"
    "tar.gz,tar.lz,tar.lz4,tar.lzma,tar.xz,tar.zst,tbz,tbz2,tgz,tlz,txz,tzst,udeb,xar,zip\n"
    "ListNever=\n"
    "ListAsk=\n"
    ";Whether to list archives that contain no files (resulting in empty directories)\n"
    ";can be \"yes\" or \"no\"\n"
    "ListEmptyArchives=no\n"
    ";Whether to try to list files with unknown extensions by plugins (can be slow)\n"
    ";can be \"yes\" or \"no\"\n"
    "UseCanHandleThisFileForWCXs=no\n"
    ";If UseCanHandleThisFileForWCXs is yes, which extensions to try (empty means all)\n"
    "UseCanHandleThisFileForWCXsExtensions=\n"
    ";Whether to list only directories\n"
    ";can be \"yes\" or \"no\"\n"
    "ListOnlyDirectories=no\n"
    ";How many columns to list: 1 to 8 inclusive; the order of columns is:\n"
    ";  1:name, 2:size, 3:year, 4:month, 5:day, 6:hours, 7:minutes, 8:seconds\n"
    "ColumnsToList=8\n"
    ";Whether to include leading zeros\n"
    ";can be \"yes\" or \"no\"\n"
    "ZerosInMonths=no\n"
    "ZerosInDays=no\n"
    "ZerosInHours=no\n"
    "ZerosInMinutes=no\n"
    "ZerosInSeconds=no\n"
    "\n"
    "[EquivalentExtensions]\n"
    ";Which extensions are equivalent to the one on the left side of '='\n"
    ";for example: zip=war,ear,ip\n";

// Puts a '\r' before each '\n' without looking at what is already there, so the input must have
// bare "\n" line ends: "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Gives names without their folder, for subfolders as well as files, and does not descend into
// them. The order of a directory iterator is unspecified, so sort the result before comparing it
// with a list of two or more names.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The kinds added after the first table, each with a file name of its kind. Settings files saved
// before they existed name none of them.
constexpr struct {
  // Written without a leading dot, as in the list-mode lines of the file; the keys of KindTable
  // have the dot.
  const char* extension;
  const char* name;
  int32_t kind;
} kLaterKinds[] = {
    {"7z", "x.7z", kKindSevenZip},
    {"tar.xz", "a.tar.xz", kKindTarXz},
    {"txz", "a.txz", kKindTarXz},
    {"tar.zst", "a.tar.zst", kKindTarZstd},
    {"tzst", "a.tzst", kKindTarZstd},
    {"tar.lz", "a.tar.lz", kKindTarLzip},
    {"tlz", "a.tlz", kKindTarLzip},
    {"tar.lzma", "a.tar.lzma", kKindTarLzma},
    {"tar.lz4", "a.tar.lz4", kKindTarLz4},
    {"cpio", "initrd.cpio", kKindCpio},
    {"lzh", "a.lzh", kKindLha},
    {"lha", "a.lha", kKindLha},
    {"xar", "a.xar", kKindXar},
    {"pkg", "Installer.pkg", kKindXar},
    {"deb", "p.deb", kKindDeb},
    {"udeb", "p.udeb", kKindDeb},
    {"rpm", "p.rpm", kKindRpm},
};

// What the first kind table saved as its defaults.
constexpr std::string_view kFirstTableListAlways =
    "ace,arj,bin,cab,img,iso,jar,nrg,rar,tar,tar.bz,tar.bz2,tar.gz,tbz,tbz2,tgz,zip";

// The value of "key=" in saved settings bytes; nullopt when no line has the key.
std::optional<std::string> SavedValue(const std::string& bytes, std::string_view key) {
  // Starting the search text with the line end makes the key match only at the start of a line,
  // and ending it with '=' keeps a key from matching a longer one that begins the same way. A key
  // on the very first line would not be found; saved text begins with a comment line, so that does
  // not arise.
  const std::string head = "\r\n" + std::string(key) + "=";
  const size_t at = bytes.find(head);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + head.size();
  // An empty value gives a length of 0 and so an empty string, which differs from nullopt. If no
  // line end follows, npos - start is still larger than what remains, and substr stops at the end
  // of the bytes.
  return bytes.substr(start, bytes.find("\r\n", start) - start);
}

// An empty value gives no names at all, which matters because the caller counts the names against
// the size of the table. An empty name between two commas is kept, while one after a trailing
// comma is not.
std::vector<std::string> SplitAtCommas(const std::string& value) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < value.size()) {
    // For the last name find returns npos, which min turns into the length of the value. The name
    // then ends there, and start moves one past the end, which stops the loop. For "7z,ace" the
    // commas are taken to be at 2 and 6.
    const size_t comma = std::min(value.find(',', start), value.size());
    names.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

// GoogleTest builds a new fixture for each test, so a test starts with its own folder, no settings
// file and an object that knows its path but has loaded nothing. Its KindTable is empty until a
// load or FillBuiltInKinds.
class SettingsTest : public ::testing::Test {
 protected:
  // The members are already initialised when this body runs. Settings takes the path in the form
  // CorePath returns, while the file helpers take the native one, so both forms are in use
  // throughout.
  SettingsTest() { settings_.SettingsPath = platform::CorePath(native_path_); }

  // Writes the settings file and loads it.
  void Load(std::string_view text) {
    testing::WriteFile(native_path_, text);
    settings_.LoadSettings();
  }
  // Puts the section header in front, so options holds only key lines. An empty string still makes
  // a file with an empty section, which gives every option its default; having no file at all is a
  // different case with a different result.
  void LoadOptions(std::string_view options) { Load("[ListingOptions]\n" + std::string(options)); }

  // Must stay declared before native_path_, whose initialiser calls it: members are initialised in
  // the order of their declaration.
  testing::TempDir dir_;
  const std::string native_path_ = dir_.File("Lumatree.ini");
  Settings settings_;
};

// The constructor sets the options but leaves the kind table and the path empty; the built-in
// kinds come with a load.
TEST_F(SettingsTest, NewObjectHoldsTheDefaultsAndABuiltLineFormat) {
  Settings fresh;
  EXPECT_TRUE(fresh.ListArchives);
  EXPECT_FALSE(fresh.UseCanHandleThisFileForWCXs);
  EXPECT_FALSE(fresh.ListEmptyArchives);
  EXPECT_FALSE(fresh.ListOnlyDirectories);
  EXPECT_EQ(fresh.ColumnsToList, 8);
  EXPECT_FALSE(fresh.ZerosInMonths || fresh.ZerosInDays || fresh.ZerosInHours ||
               fresh.ZerosInMinutes || fresh.ZerosInSeconds);
  EXPECT_TRUE(fresh.KindTable.empty());
  EXPECT_TRUE(fresh.SettingsPath.empty());
  // Reads the field rather than calling GetLineFormat, to show that the format exists before
  // anyone asks for it. The eight columns are name, size, year.month.day and
  // hours:minutes.seconds, with tabs between the groups.
  EXPECT_EQ(fresh.LineFormat, "%s\t%llu\t%d.%d.%d\t%d:%d.%d\n");
}

// A reset turns UseCanHandleThisFileForWCXs off but leaves the set of extensions that goes with
// it. It also empties KindTable instead of refilling it with the built-in kinds.
TEST_F(SettingsTest, ResetSettingsRestoresDefaultsButKeepsTheCanHandleFilter) {
  LoadOptions(
      "ListArchives=no\nListOnlyDirectories=yes\nColumnsToList=3\nZerosInDays=yes\n"
      "UseCanHandleThisFileForWCXs=yes\nUseCanHandleThisFileForWCXsExtensions=dat\n");
  // Asks for the three-column format before the reset, so that the last check would notice if that
  // format outlived it.
  settings_.GetLineFormat();
  settings_.ResetSettings();
  EXPECT_TRUE(settings_.ListArchives);
  EXPECT_FALSE(settings_.ListOnlyDirectories);
  EXPECT_FALSE(settings_.UseCanHandleThisFileForWCXs);
  EXPECT_EQ(settings_.ColumnsToList, 8);
  EXPECT_FALSE(settings_.ZerosInDays);
  EXPECT_TRUE(settings_.KindTable.empty());
  EXPECT_EQ(settings_.CanHandleExtensions, std::set<std::string>{".dat"});
  EXPECT_EQ(settings_.GetLineFormat(), "%s\t%llu\t%d.%d.%d\t%d:%d.%d\n");
}

// Attach takes the path of the module, replaces its file name with Lumatree.ini and loads from
// there, so the file has to be written first.
TEST_F(SettingsTest, AttachFindsTheFileBesideTheModuleAndLoadsIt) {
  testing::WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\nColumnsToList=4\n");
  Settings attached;
  attached.Attach(platform::CorePath(dir_.File("lumatree.wcx")));
  EXPECT_EQ(attached.SettingsPath, platform::CorePath(dir_.File("Lumatree.ini")));
  EXPECT_EQ(attached.ColumnsToList, 4);
  // The 34 built-in extensions are the 17 in kFirstTableListAlways and the 17 in kLaterKinds.
  // Adding a built-in extension changes this number here and in the other tests that check it, as
  // well as the ListAlways line of kDefaultText.
  EXPECT_EQ(attached.KindTable.size(), 34u);

  Settings bare;
  // A module path without a folder gives a settings path without one: the bare file name.
  bare.Attach("lumatree.wcx");
  EXPECT_EQ(bare.SettingsPath, "Lumatree.ini");
}

// The host names its settings path: the module's own folder keeps the file while it is writable;
// otherwise the file lives in the host's folder, read from and saved there. On Linux, without a
// host settings file of the Windows form, the host's folder also gives the plug-in list.
TEST_F(SettingsTest, SettingsFollowTheHostWhenTheModulesFolderIsReadOnly) {
  const std::string host_folder = dir_.File("cfg");
  testing::WriteFile(host_folder + "/Lumatree.ini", "[ListingOptions]\nColumnsToList=5\n");
  testing::WriteFile(host_folder + "/doublecmd.xml",
                     "<doublecmd><Plugins><WcxPlugins><WcxPlugin Enabled=\"True\">"
                     "<ArchiveExt>zpaq</ArchiveExt><Path>/opt/zpaq.wcx</Path>"
                     "</WcxPlugin></WcxPlugins></Plugins></doublecmd>");
  // No wcx.ini is written here: what counts is the folder of this path, where Lumatree.ini and
  // doublecmd.xml lie.
  const std::string host_path = platform::CorePath(host_folder + "/wcx.ini");

  // A writable module folder keeps the file beside the module.
  testing::WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\nColumnsToList=4\n");
  Settings beside;
  beside.Attach(platform::CorePath(dir_.File("lumatree.wcx")));
  // The two files differ in their column count, so the 4 checked below shows that the file beside
  // the module stayed in use and the 5 in the host's folder was not taken.
  beside.SetHostSettingsPath(host_path);
  EXPECT_EQ(beside.SettingsPath, platform::CorePath(dir_.File("Lumatree.ini")));
  EXPECT_EQ(beside.ColumnsToList, 4);
  if (platform::PackerModulesUseUnixConventions()) {  // only Linux hosts keep such a list
    // Stops the test here if the plug-in is not in the table, since at() below would throw for a
    // missing key.
    ASSERT_EQ(beside.PluginTable.count(".zpaq"), 1u);
    // The path from the XML file is held with backslashes: "/opt/zpaq.wcx" becomes
    // "\opt\zpaq.wcx".
    EXPECT_EQ(beside.PluginTable.at(".zpaq").path, "\\opt\\zpaq.wcx");
    EXPECT_EQ(beside.KindTable.at(".zpaq").kind, kKindForeign);
  }

  // A folder that does not exist cannot be written to either, so this case works even for root,
  // whom permissions do not stop.
  std::vector<std::string> read_only_folders = {dir_.File("not-there")};
  if (testing::PermissionsStopWrites()) {
    read_only_folders.push_back(dir_.File("locked"));
    std::filesystem::create_directory(read_only_folders.back());
    ASSERT_EQ(chmod(read_only_folders.back().c_str(), 0555), 0);
  }
  for (const std::string& folder : read_only_folders) {
    SCOPED_TRACE(folder);
    Settings moved;
    moved.Attach(platform::CorePath(folder + "/lumatree.wcx"));
    // There is no settings file beside this module, so Attach alone leaves the default of 8
    // columns.
    EXPECT_EQ(moved.ColumnsToList, 8);
    moved.SetHostSettingsPath(host_path);
    EXPECT_EQ(moved.SettingsPath, platform::CorePath(host_folder + "/Lumatree.ini"));
    EXPECT_EQ(moved.ColumnsToList, 5);
    moved.ColumnsToList = 2;
    ASSERT_TRUE(moved.SaveSettings());
    EXPECT_NE(testing::ReadFile(host_folder + "/Lumatree.ini").find("ColumnsToList=2\r\n"),
              std::string::npos);
    // A path without a folder moves nothing.
    moved.SetHostSettingsPath("wcx.ini");
    // The earlier call had moved the path to the host's folder. With no folder in the new host
    // path, the settings path is the one beside the module again, not the one the earlier call
    // chose.
    EXPECT_EQ(moved.SettingsPath, platform::CorePath(folder + "/Lumatree.ini"));
  }
  // There is a second entry only when "locked" was created, so back() is then that folder and
  // never "not-there".
  if (read_only_folders.size() > 1) chmod(read_only_folders.back().c_str(), 0755);
}

// Key names ignore case but values do not. A key that is present with anything other than "yes"
// means no, even for ListArchives, whose default is yes when the key is absent. A trailing space
// spoils the value, whereas a ';' ends it: "yes;c" reads as "yes".
TEST_F(SettingsTest, YesNoKeysAreTrueOnlyForLowerCaseYes) {
  const struct {
    const char* line;  // "" leaves the key out
    bool list_archives;
  } cases[] = {
      {"", true},
      {"ListArchives=yes", true},
      {"listarchives=yes", true},
      {"ListArchives=Yes", false},
      {"ListArchives=YES", false},
      {"ListArchives=yes ", false},
      {"ListArchives=1", false},
      {"ListArchives=", false},
      {"ListArchives=true", false},
      {"ListArchives=yes;c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LoadOptions(std::string(c.line) + "\n");
    EXPECT_EQ(settings_.ListArchives, c.list_archives);
  }
  // The other yes/no keys default to no and read the same way.
  LoadOptions(
      "ListEmptyArchives=yes\nUseCanHandleThisFileForWCXs=yes\nListOnlyDirectories=yes\n"
      "ZerosInMonths=yes\nZerosInDays=yes\nZerosInHours=yes\nZerosInMinutes=yes\n"
      "ZerosInSeconds=yes\n");
  EXPECT_TRUE(settings_.ListEmptyArchives && settings_.UseCanHandleThisFileForWCXs &&
              settings_.ListOnlyDirectories && settings_.ZerosInMonths && settings_.ZerosInDays &&
              settings_.ZerosInHours && settings_.ZerosInMinutes && settings_.ZerosInSeconds);
  // The load before this one turned all these options on. This file names one key, with a value
  // that does not count as yes, so the check also shows that absent keys go back to no instead of
  // keeping what was in memory.
  LoadOptions("ListEmptyArchives=Yes\n");
  EXPECT_FALSE(settings_.ListEmptyArchives || settings_.UseCanHandleThisFileForWCXs ||
               settings_.ListOnlyDirectories || settings_.ZerosInMonths ||
               settings_.ZerosInSeconds);
}

// The number is read after leading spaces and up to the first character that is not a digit, so "
// 5" gives 5 and "7x" gives 7. A result outside 1 to 8 gives 8 and is not moved to the nearest
// bound: 0 becomes 8, not 1.
TEST_F(SettingsTest, ColumnsToListOutsideOneToEightBecomesEight) {
  const struct {
    const char* line;
    int32_t columns;
  } cases[] = {
      {"", 8},
      {"ColumnsToList=3", 3},
      {"ColumnsToList=1", 1},
      {"ColumnsToList= 5", 5},
      {"ColumnsToList=7x", 7},
      {"ColumnsToList=0", 8},
      {"ColumnsToList=9", 8},
      {"ColumnsToList=-1", 8},
      {"ColumnsToList=x", 8},
      {"ColumnsToList=4294967299", 8},  // would wrap to 3 if it overflowed into 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // No case expects 2, so a load that left the field untouched would fail in every row.
    settings_.ColumnsToList = 2;
    LoadOptions(std::string(c.line) + "\n");
    EXPECT_EQ(settings_.ColumnsToList, c.columns);
  }
}

// The format is fetched before each load, so a stale one would show. With three columns it ends
// after the year, dropping the separator that would follow. The last file has no ColumnsToList,
// which brings back all eight columns, and a zero option changes its column from "%d" to "%02d".
TEST_F(SettingsTest, LoadingRebuildsTheLineFormat) {
  EXPECT_EQ(settings_.GetLineFormat(), "%s\t%llu\t%d.%d.%d\t%d:%d.%d\n");
  LoadOptions("ColumnsToList=3\n");
  EXPECT_EQ(settings_.GetLineFormat(), "%s\t%llu\t%d\n");
  LoadOptions("ZerosInMonths=yes\nZerosInSeconds=yes\n");
  EXPECT_EQ(settings_.GetLineFormat(), "%s\t%llu\t%d.%02d.%d\t%d:%d.%02d\n");
}

// When several lines name an extension, ListAlways beats ListAsk and ListAsk beats ListNever,
// whatever their order in the file. Names in ListNever and ListAsk are lower-cased first, but
// those in ListAlways are not, so "ZIP" there has no effect. Spaces belong to the name, and an
// extension that no line names is always listed.
TEST_F(SettingsTest, ListModePrecedenceAndNameRules) {
  const struct {
    const char* options;
    const char* name;
    int32_t mode;
  } cases[] = {
      {"ListNever=zip\n", "a.zip", ListNever},
      {"ListAsk=zip\n", "a.zip", ListAsk},
      {"ListAlways=zip\nListNever=zip\n", "a.zip", ListAlways},
      {"ListNever=zip\nListAsk=zip\n", "a.zip", ListAsk},
      {"ListAlways=zip\nListNever=zip\nListAsk=zip\n", "a.zip", ListAlways},
      {"ListNever=ZIP\n", "a.zip", ListNever},                  // lower-cased
      {"ListAsk=Rar\n", "a.rar", ListAsk},                      // lower-cased
      {"ListNever=zip\nListAlways=ZIP\n", "a.zip", ListNever},  // '.ZIP' is no entry
      {"ListNever=zip, rar\n", "a.zip", ListNever},
      {"ListNever=zip, rar\n", "a.rar", ListAlways},  // ' rar' matches nothing
      {"ListNever=,,zip,,rar,\n", "a.rar", ListNever},
      {"ListNever=tar.gz\n", "a.tar.gz", ListNever},
      {"ListNever=tar.gz\n", "a.tgz", ListAlways},
      {"ListNever=gz\n", "a.tar.gz", ListAlways},     // no '.gz' entry is created
      {"ListNever=zip ;old\n", "a.zip", ListAlways},  // value is 'zip '
      {"ListNever=iso\n", "a.ISO", ListNever},
      {"ListAsk=7Z\n", "x.7z", ListAsk},
      {"ListNever=tar.lz\n", "a.tar.lz", ListNever},
      {"ListNever=tar.lz\n", "a.tar.lz4", ListAlways},  // a key, not the start of one
      {"ListNever=tar.lz\n", "a.tlz", ListAlways},
      {"ListAsk=deb\n", "p.udeb", ListAlways},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + c.name);
    // All rows share one object, so each load has to start again from the default modes. For
    // example, an early row sets rar to ListAsk, and a later one with "zip, rar" expects
    // ListAlways for it.
    LoadOptions(c.options);
    EXPECT_EQ(settings_.GetListMode(c.name), c.mode);
    // A name that matches no entry, such as "gz" or " rar", is ignored and must not add one to the
    // table.
    EXPECT_EQ(settings_.KindTable.size(), 34u);
  }
}

// Empty names are dropped, a dot is put in front and letters are lower-cased, but a space stays: "
// x" becomes ". x". Loading a file without the key empties the set, unlike ResetSettings, which
// keeps it.
TEST_F(SettingsTest, CanHandleExtensionsAreLowerCasedDottedNames) {
  LoadOptions(
      "UseCanHandleThisFileForWCXs=yes\nUseCanHandleThisFileForWCXsExtensions=DAT,,Bin, x\n");
  EXPECT_TRUE(settings_.UseCanHandleThisFileForWCXs);
  EXPECT_EQ(settings_.CanHandleExtensions, (std::set<std::string>{". x", ".bin", ".dat"}));
  LoadOptions("");
  EXPECT_FALSE(settings_.UseCanHandleThisFileForWCXs);
  EXPECT_TRUE(settings_.CanHandleExtensions.empty());
}

// With no file to read, a load resets whether and how archives are listed, the extension filter,
// the equivalences and the kinds. ListOnlyDirectories, the column count and the leading zeros keep
// the values they had in memory.
TEST_F(SettingsTest, AMissingFileResetsListingButKeepsTheLineLayout) {
  Load(
      "[ListingOptions]\nListArchives=no\nListEmptyArchives=yes\nListOnlyDirectories=yes\n"
      "ColumnsToList=3\nZerosInDays=yes\nListNever=zip\nUseCanHandleThisFileForWCXs=yes\n"
      "UseCanHandleThisFileForWCXsExtensions=dat\n"
      "[EquivalentExtensions]\nzip=war\n");
  // Makes sure the equivalence worked while the file existed; otherwise finding a.war to be a
  // plain file later would prove nothing.
  ASSERT_EQ(settings_.KindByName("a.war"), kKindZip);
  std::filesystem::remove(native_path_);
  settings_.LoadSettings();

  EXPECT_TRUE(settings_.ListArchives);
  EXPECT_FALSE(settings_.ListEmptyArchives);
  EXPECT_FALSE(settings_.UseCanHandleThisFileForWCXs);
  EXPECT_TRUE(settings_.CanHandleExtensions.empty());
  EXPECT_TRUE(settings_.EquivalentLines.empty());
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListAlways);
  EXPECT_EQ(settings_.KindByName("a.war"), kKindPlainFile);
  EXPECT_EQ(settings_.KindTable.size(), 34u);
  // Kept from memory.
  EXPECT_TRUE(settings_.ListOnlyDirectories);
  EXPECT_EQ(settings_.ColumnsToList, 3);
  EXPECT_TRUE(settings_.ZerosInDays);
  // The format still follows the kept values. ZerosInDays is on but leaves no trace, because the
  // day is column 5 and only three are listed.
  EXPECT_EQ(settings_.GetLineFormat(), "%s\t%llu\t%d\n");
}

// Text after the closing bracket keeps the line from being taken as the section's header, so the
// keys below it belong to no section that is read. Memory is first given values other than the
// defaults, to tell this case from that of a missing file, which would keep them.
TEST_F(SettingsTest, AHeaderWithACommentHidesEveryOption) {
  settings_.ListOnlyDirectories = true;
  settings_.ColumnsToList = 3;
  Load("[ListingOptions] ;x\nListArchives=no\nColumnsToList=5\nListNever=zip\nZerosInDays=yes\n");
  // The file was read, so missing keys take their defaults rather than keeping memory's values.
  EXPECT_TRUE(settings_.ListArchives);
  EXPECT_FALSE(settings_.ListOnlyDirectories);
  EXPECT_EQ(settings_.ColumnsToList, 8);
  EXPECT_FALSE(settings_.ZerosInDays);
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListAlways);
}

// Each line is kept in file order and lower-cased as a whole, with a ';' after the '=' treated as
// part of the last name. A line whose ';' comes before the '=' is left out. A line whose left side
// is no known extension is kept for saving but gives its names no kind.
TEST_F(SettingsTest, EquivalenceLinesAreStoredWholeAndLowerCased) {
  Load(
      "[EquivalentExtensions]\n"
      ";Which extensions are equivalent\n"
      "ZIP=War ;old\n"
      "tar.gz=TGZ2,Tz\n"
      "nosuch=abc\n"
      "a;b=c\n"
      "[Other]\n"
      "zip=ear\n"
      "[ListingOptions]\n"
      "ListNever=tz\n");
  EXPECT_EQ(settings_.EquivalentLines,
            (std::vector<std::string>{"zip=war ;old", "tar.gz=tgz2,tz", "nosuch=abc"}));
  EXPECT_EQ(settings_.KindByName("a.war ;old"), kKindZip);  // the comment is part of the name
  EXPECT_EQ(settings_.KindByName("a.war"), kKindPlainFile);
  EXPECT_EQ(settings_.KindByName("a.TGZ2"), kKindTarGzip);
  EXPECT_EQ(settings_.KindByName("a.ear"), kKindPlainFile);  // beyond the next section line
  EXPECT_EQ(settings_.KindByName("a.abc"), kKindPlainFile);
  // List modes apply to equivalent extensions too.
  EXPECT_EQ(settings_.GetListMode("a.tz"), ListNever);

  // The equivalent extensions appear in the list-mode lines like any others, sorted among them:
  // tgz2 after tgz, and "war ;old" before xar. The name abc is absent because its line gave it no
  // kind.
  const std::string text = settings_.SettingsText();
  EXPECT_NE(text.find("ListAlways=7z,ace,arj,bin,cab,cpio,deb,img,iso,jar,lha,lzh,nrg,pkg,rar,rpm,"
                      "tar,tar.bz,tar.bz2,tar.gz,tar.lz,tar.lz4,tar.lzma,tar.xz,tar.zst,tbz,tbz2,"
                      "tgz,tgz2,tlz,txz,tzst,udeb,war ;old,xar,zip\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nListNever=tz\n"), std::string::npos);
  const std::string tail =
      ";for example: zip=war,ear,ip\nzip=war ;old\ntar.gz=tgz2,tz\nnosuch=abc\n";
  // Without this check a shorter text would make the subtraction below wrap round, and substr
  // would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SettingsTest, SavesTheDefaultsByteForByte) {
  // Needed even though there is no file: it fills KindTable, which is empty in a new object and
  // supplies the names in the ListAlways line.
  settings_.LoadSettings();  // no file yet: the built-in table and defaults
  EXPECT_EQ(settings_.SettingsText(), kDefaultText);
  ASSERT_TRUE(settings_.SaveSettings());
  EXPECT_EQ(testing::ReadFile(native_path_), WithCrLf(kDefaultText));
  // The settings file is the only entry, so a successful save leaves no helper file beside it.
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Lumatree.ini"});
}

// Sets up the object without a file, then derives the expected text from the defaults by changing
// one line at a time.
TEST_F(SettingsTest, SavedTextCarriesEveryOptionAndKind) {
  settings_.FillBuiltInKinds();
  settings_.PluginTable[".arc"] = PluginRecord{"C:\\p\\arc.wcx", 0};
  // This plug-in shares its extension with a built-in kind. The expected text still names zip just
  // once, so the two must not become two entries.
  settings_.PluginTable[".zip"] = PluginRecord{"C:\\p\\zip.wcx", 0};
  settings_.AddPluginKinds();
  // SetListMode takes a file name, not an extension. It comes after AddPluginKinds, which is what
  // puts .arc into the table.
  settings_.SetListMode("a.arc", ListAsk);
  settings_.SetListMode("a.rar", ListNever);
  settings_.SetListMode("a.tgz", ListNever);
  settings_.ListArchives = false;
  settings_.ListEmptyArchives = true;
  settings_.UseCanHandleThisFileForWCXs = true;
  settings_.ListOnlyDirectories = true;
  settings_.ColumnsToList = 5;
  settings_.ZerosInDays = true;
  settings_.ZerosInSeconds = true;
  // Saved as "bin,dat": a std::set keeps its names sorted, and the dots are left out of the file.
  settings_.CanHandleExtensions = {".dat", ".bin"};
  settings_.EquivalentLines = {"zip=war"};

  std::string expected(kDefaultText);
  // Changes the first match only, so from must be long enough to be unique. That is why the empty
  // values are searched for with their "\n". A failed ASSERT leaves just this lambda, not the
  // test, and is allowed here because the lambda returns nothing.
  const auto replace = [&expected](std::string_view from, std::string_view to) {
    const size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("ListArchives=yes", "ListArchives=no");
  // An extension stands in one list-mode line only: rar and tgz leave this one for ListNever. The
  // plug-in's arc was never in the default text, so it appears just in ListAsk.
  replace(
      "ListAlways=7z,ace,arj,bin,cab,cpio,deb,img,iso,jar,lha,lzh,nrg,pkg,rar,rpm,tar,"
      "tar.bz,tar.bz2,tar.gz,tar.lz,tar.lz4,tar.lzma,tar.xz,tar.zst,tbz,tbz2,tgz,tlz,txz,tzst,"
      "udeb,xar,zip",
      "ListAlways=7z,ace,arj,bin,cab,cpio,deb,img,iso,jar,lha,lzh,nrg,pkg,rpm,tar,"
      "tar.bz,tar.bz2,tar.gz,tar.lz,tar.lz4,tar.lzma,tar.xz,tar.zst,tbz,tbz2,tlz,txz,tzst,"
      "udeb,xar,zip");
  replace("ListNever=\n", "ListNever=rar,tgz\n");
  replace("ListAsk=\n", "ListAsk=arc\n");
  replace("ListEmptyArchives=no", "ListEmptyArchives=yes");
  replace("UseCanHandleThisFileForWCXs=no", "UseCanHandleThisFileForWCXs=yes");
  replace("UseCanHandleThisFileForWCXsExtensions=\n",
          "UseCanHandleThisFileForWCXsExtensions=bin,dat\n");
  replace("ListOnlyDirectories=no", "ListOnlyDirectories=yes");
  replace("ColumnsToList=8", "ColumnsToList=5");
  replace("ZerosInDays=no", "ZerosInDays=yes");
  replace("ZerosInSeconds=no", "ZerosInSeconds=yes");
  // Equivalence lines close the text, after their comment, so they can simply be appended.
  expected += "zip=war\n";
  EXPECT_EQ(settings_.SettingsText(), expected);
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip) {
  Load(
      "[ListingOptions]\nListArchives=no\nListEmptyArchives=yes\nListOnlyDirectories=yes\n"
      "ColumnsToList=6\nZerosInHours=yes\nZerosInMinutes=yes\nListNever=zip,iso\nListAsk=rar\n"
      "UseCanHandleThisFileForWCXs=yes\nUseCanHandleThisFileForWCXsExtensions=dat,dmp\n"
      "[EquivalentExtensions]\nZIP=war,ear\niso=udf\n");
  ASSERT_TRUE(settings_.SaveSettings());
  const std::string saved = testing::ReadFile(native_path_);

  Settings reloaded;
  reloaded.SettingsPath = settings_.SettingsPath;
  reloaded.LoadSettings();
  // Comparing the whole texts covers every saved option. The checks that follow name the values
  // from the file above, since two equal texts could still share a wrong value.
  EXPECT_EQ(reloaded.SettingsText(), settings_.SettingsText());
  EXPECT_FALSE(reloaded.ListArchives);
  EXPECT_TRUE(reloaded.ListEmptyArchives);
  EXPECT_TRUE(reloaded.ListOnlyDirectories);
  EXPECT_EQ(reloaded.ColumnsToList, 6);
  EXPECT_TRUE(reloaded.ZerosInHours && reloaded.ZerosInMinutes);
  EXPECT_FALSE(reloaded.ZerosInDays);
  EXPECT_EQ(reloaded.GetListMode("a.zip"), ListNever);
  EXPECT_EQ(reloaded.GetListMode("a.rar"), ListAsk);
  EXPECT_EQ(reloaded.KindByName("a.ear"), kKindZip);
  EXPECT_EQ(reloaded.KindByName("a.udf"), kKindDiscImage);
  EXPECT_EQ(reloaded.CanHandleExtensions, (std::set<std::string>{".dat", ".dmp"}));

  // A second save of what was read back writes the same bytes.
  ASSERT_TRUE(reloaded.SaveSettings());
  EXPECT_EQ(testing::ReadFile(native_path_), saved);
}

// A file saved before the later kinds existed names none of them: they keep their defaults, what
// the file does name still applies, and the next save writes every kind into one list-mode line.
TEST_F(SettingsTest, FilesFromTheFirstKindTableKeepWorking) {
  const struct {
    const char* name;
    std::string always, never, ask;        // the file's three list-mode lines
    std::map<std::string, int32_t> modes;  // extensions that are not always-listed afterwards
  } cases[] = {
      {"the first defaults", std::string(kFirstTableListAlways), "", "", {}},
      {"modes of the first kinds",
       "ace,arj,bin,cab,img,iso,jar,nrg,tar,tar.bz,tar.bz2,tar.gz,tbz,tbz2",
       "rar,tgz",
       "zip",
       {{"rar", ListNever}, {"tgz", ListNever}, {"zip", ListAsk}}},
      // As a file saved while the host had plug-ins for 7z and deb would name them.
      {"later kinds named",
       std::string(kFirstTableListAlways),
       "7z",
       "deb",
       {{"7z", ListNever}, {"deb", ListAsk}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old file is today's default text with its three list-mode lines replaced; its other
    // lines stay as they are now.
    std::string old_file(kDefaultText);
    // The leading "\n" lets the key match only at the start of a line. The value then begins
    // key.size() + 2 after the match, counting that "\n" and the '=': for ListAsk, 7 + 2 = 9.
    // Everything up to the next "\n" is replaced, so old and new values may differ in length.
    const auto set_line = [&old_file](std::string_view key, const std::string& value) {
      const size_t at = old_file.find("\n" + std::string(key) + "=");
      ASSERT_NE(at, std::string::npos) << key;
      const size_t start = at + key.size() + 2;
      old_file.replace(start, old_file.find('\n', start) - start, value);
    };
    set_line("ListAlways", c.always);
    set_line("ListNever", c.never);
    set_line("ListAsk", c.ask);
    // Converted only after the edits, because set_line replaces up to the '\n' and would swallow a
    // '\r' before it.
    Load(WithCrLf(old_file));
    const auto mode_of = [&c](const std::string& extension) {
      const auto named = c.modes.find(extension);
      return named == c.modes.end() ? ListAlways : named->second;
    };

    for (const auto& later : kLaterKinds) {
      SCOPED_TRACE(later.name);
      EXPECT_EQ(settings_.ClassifyFile(std::string("C:\\in\\") + later.name), later.kind);
      EXPECT_EQ(settings_.GetListMode(later.name), mode_of(later.extension));
    }
    for (const char* first : {"zip", "rar", "tgz", "tar.gz"}) {
      EXPECT_EQ(settings_.GetListMode(std::string("a.") + first), mode_of(first)) << first;
    }

    ASSERT_TRUE(settings_.SaveSettings());
    const std::string saved = testing::ReadFile(native_path_);
    // Holds a list of modes for each name, not a single one, so that a name written twice or in
    // two lines is noticed.
    std::map<std::string, std::vector<int32_t>> lines_naming;  // extension -> the modes it got
    size_t names = 0;
    for (const auto& [key, mode] : {std::pair<const char*, int32_t>{"ListAlways", ListAlways},
                                    {"ListNever", ListNever},
                                    {"ListAsk", ListAsk}}) {
      const std::optional<std::string> value = SavedValue(saved, key);
      // An empty list is still written as "ListNever=", so SavedValue returns an empty string for
      // it; nullopt means the line is missing.
      ASSERT_TRUE(value) << key << " is not saved\n" << saved;
      for (const std::string& name : SplitAtCommas(*value)) {
        lines_naming[name].push_back(mode);
        ++names;
      }
    }
    // This count and the loop below work together. If every key of the table is named exactly once
    // and the number of names equals the size of the table, the file names nothing else.
    EXPECT_EQ(names, settings_.KindTable.size()) << saved;
    for (const auto& [key, record] : settings_.KindTable) {
      const std::string extension = key.substr(1);
      // An extension that no line named gets an empty list from operator[] and so fails the
      // comparison.
      EXPECT_EQ(lines_naming[extension], std::vector<int32_t>{mode_of(extension)}) << extension;
    }

    // Read back, the saved file gives every extension the same mode again.
    Settings reloaded;
    reloaded.SettingsPath = settings_.SettingsPath;
    reloaded.LoadSettings();
    for (const auto& later : kLaterKinds) {
      EXPECT_EQ(reloaded.GetListMode(later.name), mode_of(later.extension)) << later.name;
    }
    EXPECT_EQ(reloaded.SettingsText(), settings_.SettingsText());
  }
}

// Takes three ways in which a save can fail. In each, SaveSettings must return false, leave what
// was there as it was and add nothing to the folder.
TEST_F(SettingsTest, AFailedSaveLeavesNothingBehind) {
  // A folder that does not exist.
  Settings nowhere;
  nowhere.SettingsPath = platform::CorePath(dir_.File("missing/Lumatree.ini"));
  EXPECT_FALSE(nowhere.SaveSettings());
  // A save does not create the folder it is pointed at.
  EXPECT_FALSE(testing::FileExists(dir_.File("missing")));

  // A folder in the file's place: the new text is written, but cannot be put there.
  std::filesystem::create_directory(native_path_);
  EXPECT_FALSE(settings_.SaveSettings());
  EXPECT_TRUE(std::filesystem::is_directory(native_path_));
  // The one entry is the folder standing in the file's place, so the text that was written under
  // another name has been removed again.
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Lumatree.ini"});
  std::filesystem::remove(native_path_);

  // A read-only folder (root is not stopped by permissions).
  if (testing::PermissionsStopWrites()) {
    const std::string locked = dir_.File("locked");
    testing::WriteFile(locked + "/Lumatree.ini", "old\r\n");
    // The permission is taken away only after the old file is in place, as it would block creating
    // that file too.
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    Settings readonly;
    readonly.SettingsPath = platform::CorePath(locked + "/Lumatree.ini");
    EXPECT_FALSE(readonly.SaveSettings());
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(testing::ReadFile(locked + "/Lumatree.ini"), "old\r\n");
    EXPECT_EQ(FolderEntries(locked), std::vector<std::string>{"Lumatree.ini"});
  }
}

// The old file has 35 bytes, less than the 64 allowed. A save that wrote straight over it would
// leave the start of the new text there, which the comparison of the bytes would show.
TEST_F(SettingsTest, AWriteThatRunsOutOfRoomKeepsTheOldFile) {
  if (!testing::HaveFileSizeLimit()) GTEST_SKIP() << "no file size limit to stand for a full disk";
  const std::string old_bytes = "[ListingOptions]\r\nColumnsToList=3\r\n";
  testing::WriteFile(native_path_, old_bytes);
  settings_.LoadSettings();

  // Files may grow to 64 bytes only: the settings text is far longer.
  bool saved_ok;
  {
    // The limit lasts as long as this object, so the block ends it before the checks run and
    // saved_ok carries the result out.
    testing::FileSizeLimit full_disk(64);
    saved_ok = settings_.SaveSettings();
  }

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(testing::ReadFile(native_path_), old_bytes);
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Lumatree.ini"});
}

}  // namespace
}  // namespace lumatree
