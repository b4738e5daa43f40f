/*
 * Checks how the host's settings file and plug-in list are located and read: splitting a command
 * line, ranking the places where the settings can be, and taking plug-in entries from INI lines
 * and XML text. The location tests run against a fake system seam that the fixture installs before
 * the test and removes after it; they edit its command line, environment and registry values
 * between calls. Steps inside a location test build on each other, since values and files set
 * earlier stay in force until changed. The parsing tests install no seam and pass their text
 * straight in.
 */
#include "settings/host_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

TEST(SplitCommandLineTest, Rules) {
  // A quote only switches grouping on or off and is dropped, so it does not end an argument: a"b
  // c"d stays one argument, "ab cd". An empty pair still yields an empty argument, while blanks
  // alone yield none.
  const struct {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      {"", {}},
      {"  \t\r\n ", {}},
      {"tc.exe /i=x.ini", {"tc.exe", "/i=x.ini"}},
      {"tc.exe /i=\"C:\\My Files\\wc.ini\" /o", {"tc.exe", "/i=C:\\My Files\\wc.ini", "/o"}},
      {"\"C:\\Program Files\\tc.exe\"  a", {"C:\\Program Files\\tc.exe", "a"}},
      {"a \"\" b", {"a", "", "b"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"back\\\"slash no\"", {"back\\slash no"}},  // no escapes: the quote opens a group
      {"unterminated \"quote and more", {"unterminated", "quote and more"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitCommandLine(c.text), c.arguments);
  }
}

// The host's environment as the tests set it up.
struct HostSeam : platform::SystemSeam {
  // Names match exactly, case included. A name that is not in the map gives nullopt, not an empty
  // string, which the undefined-variable step at the end of Precedence relies on.
  std::optional<std::string> GetEnv(const std::string& name) override {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::string ProcessCommandLine() override { return command_line; }
  std::optional<std::string> RegistryString(platform::RegistryRoot root, std::string_view key,
                                            std::string_view value) override {
    // Both roots must be asked for the same key and value name; only the root decides which stored
    // string comes back.
    EXPECT_EQ(key, "SOFTWARE\\Ghisler\\Total Commander");
    EXPECT_EQ(value, "IniFileName");
    ++registry_reads;
    const auto& stored = root == platform::RegistryRoot::kCurrentUser ? user : machine;
    return stored;
  }
  std::map<std::string, std::string> env;
  std::string command_line = "totalcmd.exe";
  std::optional<std::string> user, machine;
  // Counts lookups in either root, so that a test can prove the registry was left alone and not
  // merely overruled.
  int registry_reads = 0;
};

class FindHostSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program directory is a real temporary folder, because UseIniInProgramDir is read from a
    // file there. The Windows and APPDATA folders are only names and need not exist.
    program_dir_ = platform::CorePath(dir_.path());
    seam_.env["windir"] = "C:\\Windows";
    seam_.env["COMMANDER_PATH"] = program_dir_;
    seam_.env["APPDATA"] = "C:\\Users\\ann\\AppData";
    platform::SetSeam(&seam_);
  }
  // The seam is a member of the fixture, so the pointer to it has to be withdrawn before the
  // fixture is destroyed.
  void TearDown() override { platform::SetSeam(nullptr); }
  // The flags are a sum of bits: 5 is 1 plus 4. Each call replaces the file, so the last one
  // decides.
  void UseIniInProgramDir(int flags) {
    testing::WriteFile(dir_.File("wincmd.ini"),
                       "[Configuration]\r\nUseIniInProgramDir=" + std::to_string(flags) + "\r\n");
  }

  testing::TempDir dir_;
  std::string program_dir_;
  HostSeam seam_;
};

TEST_F(FindHostSettingsFileTest, Precedence) {
  // Nothing anywhere: the Windows directory.
  EXPECT_EQ(FindHostSettingsFile(), "C:\\Windows\\wincmd.ini");

  // The registry: current user first; names without a folder are in the Windows directory,
  // ".\" names in the program directory, others are expanded.
  seam_.machine = "machine.ini";
  // The current user has no value yet, so the machine's is used.
  EXPECT_EQ(FindHostSettingsFile(), "C:\\Windows\\machine.ini");
  seam_.user = ".\\wincmd.ini";
  EXPECT_EQ(FindHostSettingsFile(), program_dir_ + "\\wincmd.ini");
  seam_.user = "%APPDATA%\\x\\wincmd.ini";
  EXPECT_EQ(FindHostSettingsFile(), "C:\\Users\\ann\\AppData\\x\\wincmd.ini");

  // UseIniInProgramDir: 1 and 4 together beat the registry; 1 alone only when the registry has
  // nothing; 4 alone does nothing.
  UseIniInProgramDir(5);
  EXPECT_EQ(FindHostSettingsFile(), program_dir_ + "\\wincmd.ini");
  UseIniInProgramDir(1);
  EXPECT_EQ(FindHostSettingsFile(), "C:\\Users\\ann\\AppData\\x\\wincmd.ini");
  // Both roots must be empty here, otherwise the registry would still win over flag 1 alone.
  seam_.user.reset();
  seam_.machine.reset();
  EXPECT_EQ(FindHostSettingsFile(), program_dir_ + "\\wincmd.ini");
  UseIniInProgramDir(4);
  EXPECT_EQ(FindHostSettingsFile(), "C:\\Windows\\wincmd.ini");

  // The command line wins over everything, whether the file exists or not; the registry is not
  // read then.
  UseIniInProgramDir(5);
  // A registry value and flags 5 are both in place, so the command line has to beat each of them.
  seam_.user = "user.ini";
  seam_.registry_reads = 0;
  // The switch is accepted in upper case too, and a bare name goes to the Windows directory as it
  // does for the registry.
  seam_.command_line = "totalcmd.exe /I=mycmd.ini";
  EXPECT_EQ(FindHostSettingsFile(), "C:\\Windows\\mycmd.ini");
  // The quotes enclose the whole argument, switch included, and the first of two /i switches
  // counts.
  seam_.command_line = "totalcmd.exe /o \"/i=D:\\cfg dir\\wincmd.ini\" /i=second.ini";
  EXPECT_EQ(FindHostSettingsFile(), "D:\\cfg dir\\wincmd.ini");
  EXPECT_EQ(seam_.registry_reads, 0);

  // An undefined variable stays as written.
  seam_.command_line = "totalcmd.exe";
  seam_.env.erase("windir");
  seam_.user.reset();
  // The file stays in the program directory but neither bit is set, so its presence alone must not
  // select it.
  UseIniInProgramDir(0);
  EXPECT_EQ(FindHostSettingsFile(), "%windir%\\wincmd.ini");
}

TEST(ReadPackerPluginsTest, Lines) {
  IniFile ini;
  for (const char* line : {
           "[PackerPlugins]",
           "zip=279,C:\\totalcmd\\plugins\\zip.wcx",  // (built-in kinds win later, not here)
           "rar=C:\\rar.wcx",                         // no flags field: ignored
           "7Z=31,C:\\upper.wcx",                     // case kept: a different key
           "7z=,,31,C:\\p\\7z.wcx,with,commas",       // leading commas skipped; path keeps commas
           "7z=31,C:\\second.wcx",                    // the first line for an extension wins
           "empty=,,,",                               // nothing but commas
           "noflagsend=31",                           // no comma after the flags
           "nopath=31,",                              // nothing after the comma
           "=31,C:\\noname.wcx",                      // no extension
           ";comment=1,x",
           "[Other]",
           "iso=1,C:\\other-section.wcx",
       }) {
    ini.AppendLine(line);
  }
  PluginTableMap table;
  ReadPackerPlugins(ini, &table);
  // Copying into a plain map lets one comparison prove both that the good lines arrived and that
  // no other line did.
  std::map<std::string, std::string> paths;
  for (const auto& [key, plugin] : table) {
    paths[key] = plugin.path;
    // Reading the list must not probe a module; state 0 means that it has not been asked yet.
    EXPECT_EQ(plugin.probe_state, 0);
  }
  // Keys carry a leading dot. "7Z" and "7z" stay two entries, whereas the later "7z" line is
  // dropped.
  EXPECT_EQ(paths,
            (std::map<std::string, std::string>{{".7Z", "C:\\upper.wcx"},
                                                {".7z", "C:\\p\\7z.wcx,with,commas"},
                                                {".zip", "C:\\totalcmd\\plugins\\zip.wcx"}}));
}

}  // namespace
}  // namespace lumatree

namespace lumatree {
namespace {

TEST(ReadWcxPluginsTest, EnabledEntriesOfTheHostsPluginList) {
  // Look-alike entries stand under Toolbars, under WdxPlugins and in a comment; only those
  // directly in the WcxPlugins of Plugins may count. An entry without an Enabled attribute counts
  // as enabled, and the '>' inside a quoted attribute must not end its tag.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<doublecmd DCVersion=\"1.0.10\">\n"
      "  <Toolbars><WcxPlugins><WcxPlugin><ArchiveExt>no</ArchiveExt><Path>/elsewhere</Path>"
      "</WcxPlugin></WcxPlugins></Toolbars>\n"
      "  <Plugins>\n"
      "    <DsxPlugins/>\n"
      "    <WcxPlugins>\n"
      "      <WcxPlugin Enabled=\"True\">\n"
      "        <ArchiveExt>zip</ArchiveExt>\n"
      "        <Path>%commander_path%/plugins/wcx/zip/zip.wcx</Path>\n"
      "        <Flags>735</Flags>\n"
      "      </WcxPlugin>\n"
      "      <!-- <WcxPlugin><ArchiveExt>commented</ArchiveExt><Path>/x</Path></WcxPlugin> -->\n"
      "      <WcxPlugin Enabled='False'><ArchiveExt>off</ArchiveExt><Path>/off.wcx</Path>"
      "</WcxPlugin>\n"
      "      <WcxPlugin><ArchiveExt> 7Z </ArchiveExt><Path>/opt/a&amp;b/&#x37;z.wcx</Path>"
      "</WcxPlugin>\n"
      "      <WcxPlugin Enabled=\"true\"><ArchiveExt>zip</ArchiveExt><Path>/second.wcx</Path>"
      "</WcxPlugin>\n"
      "      <WcxPlugin><ArchiveExt>nopath</ArchiveExt></WcxPlugin>\n"
      "      <WcxPlugin/>\n"
      "      <WcxPlugin Flags=\"a>b\"><ArchiveExt>lst</ArchiveExt>"
      "<Path>/usr/lib/lumatree/lumatree.wcx</Path></WcxPlugin>\n"
      "    </WcxPlugins>\n"
      "    <WdxPlugins><WcxPlugin><ArchiveExt>wdx</ArchiveExt><Path>/w</Path></WcxPlugin>"
      "</WdxPlugins>\n"
      "  </Plugins>\n"
      "</doublecmd>\n";
  PluginTableMap table;
  // The folder replaces %commander_path%. It ends in a separator and the text after the variable
  // starts with one, yet the expected path has just one between them.
  ReadWcxPlugins(xml, "\\usr\\lib\\doublecmd\\", &table);
  std::map<std::string, std::string> found;
  for (const auto& [key, record] : table) found[key] = record.path;
  // Blanks around the extension are trimmed but its case is kept, entities are decoded (&#x37; is
  // "7"), slashes become backslashes, and the first zip entry wins over the second.
  EXPECT_EQ(found, (std::map<std::string, std::string>{
                       {".zip", "\\usr\\lib\\doublecmd\\plugins\\wcx\\zip\\zip.wcx"},
                       {".7Z", "\\opt\\a&b\\7z.wcx"},
                       {".lst", "\\usr\\lib\\lumatree\\lumatree.wcx"},
                   }));
}

TEST(ReadWcxPluginsTest, DamagedTextKeepsWhatCameBefore) {
  const std::string good =
      "<doublecmd><Plugins><WcxPlugins>"
      "<WcxPlugin><ArchiveExt>a</ArchiveExt><Path>/a.wcx</Path></WcxPlugin>";
  const std::string cases[] = {
      good + "<WcxPlugin><ArchiveExt>b</ArchiveExt><Path>/b.wcx</Path",  // a tag that never ends
      good + "<!-- never closed <WcxPlugin><ArchiveExt>b</ArchiveExt>",
      good + std::string(200, '<'),
      good + "<WcxPlugin><ArchiveExt>b</ArchiveExt><Path>/b.wcx</Path>",  // no end of entry
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    // Every prefix is tried, from the empty text to the whole one, so the text breaks off once at
    // each possible byte.
    for (size_t cut = 0; cut <= xml.size(); ++cut) {
      PluginTableMap table;
      ReadWcxPlugins(std::string_view(xml).substr(0, cut), "", &table);
      // Only "a" is ever complete; "b" lacks its end in each case, so a second entry would mean
      // that a half-read one was stored.
      EXPECT_LE(table.size(), 1u);
      if (cut == xml.size()) {
        ASSERT_EQ(table.count(".a"), 1u);
      }
    }
  }
  // Nesting deeper than any configuration ends the walk without harm.
  std::string deep = "<doublecmd><Plugins><WcxPlugins>";
  // None of these elements is closed, so the depth grows with each one until the text ends.
  for (int i = 0; i < 10000; ++i) deep += "<x>";
  PluginTableMap table;
  ReadWcxPlugins(deep, "", &table);
  EXPECT_TRUE(table.empty());
}

TEST_F(FindHostSettingsFileTest, LinuxHostConfigLocations) {
  const std::string host_folder = dir_.File("host-cfg");
  const std::string option_folder = dir_.File("option dir");
  const std::string xdg = dir_.File("xdg");
  const std::string home = dir_.File("home");
  const auto config = [](const std::string& folder) { return folder + "/doublecmd.xml"; };
  seam_.env["HOME"] = home;
  seam_.env["XDG_CONFIG_HOME"] = xdg;
  seam_.command_line = "doublecmd \"--config-dir=" + option_folder + "\" --no-splash";
  // The file wcx.ini is never created; only the folder of this path matters to the search.
  const std::string host_settings = platform::CorePath(host_folder + "/wcx.ini");

  // Nothing anywhere.
  EXPECT_EQ(FindLinuxHostConfig(host_settings), "");
  // Each place counts only when the file is there; earlier places win.
  testing::WriteFile(config(home + "/.config/doublecmd"), "<doublecmd/>");
  EXPECT_EQ(FindLinuxHostConfig(host_settings),
            platform::CorePath(config(home + "/.config/doublecmd")));
  testing::WriteFile(config(xdg + "/doublecmd"), "<doublecmd/>");
  EXPECT_EQ(FindLinuxHostConfig(host_settings), platform::CorePath(config(xdg + "/doublecmd")));
  testing::WriteFile(config(option_folder), "<doublecmd/>");
  EXPECT_EQ(FindLinuxHostConfig(host_settings), platform::CorePath(config(option_folder)));
  // The option's value may also follow as an argument of its own instead of after "=".
  seam_.command_line = "doublecmd --config-dir \"" + option_folder + "\"";
  EXPECT_EQ(FindLinuxHostConfig(host_settings), platform::CorePath(config(option_folder)));
  testing::WriteFile(config(host_folder), "<doublecmd/>");
  EXPECT_EQ(FindLinuxHostConfig(host_settings), platform::CorePath(config(host_folder)));
  // Without the host's settings path the option is next.
  EXPECT_EQ(FindLinuxHostConfig(""), platform::CorePath(config(option_folder)));
}

}  // namespace
}  // namespace lumatree
