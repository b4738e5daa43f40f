// Classification with the host's plug-ins: real plug-in modules built by the test suite
// (build/test-plugins), registered in a host settings file that the test writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "settings/list_question.h"
#include "settings/settings.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::ReadFile;
using testing::WriteFile;

std::string PluginPath(const std::string& name) {
  return platform::CorePath(std::string(LUMATREE_BINARY_DIR) + "/test-plugins/" + name + ".wcx");
}

class ClassifyTest : public ::testing::Test {
 protected:
  struct Seam : platform::SystemSeam {
    std::string ProcessCommandLine() override { return command_line; }
    std::string command_line;
  };

  void SetUp() override {
    seam_.command_line = "host /i=" + platform::CorePath(dir_.File("wincmd.ini"));
    platform::SetSeam(&seam_);
    setenv("TEST_PLUGIN_LOG", dir_.File("asked.log").c_str(), 1);
    settings_.SettingsPath = platform::CorePath(dir_.File("Lumatree.ini"));
    WriteFile(dir_.File("wincmd.ini"),
              "[PackerPlugins]\r\n"
              "arc=31," +
                  PluginPath("capable") +
                  "\r\n"
                  "zip=31," +
                  PluginPath("capable") +
                  "\r\n"
                  "dat=31," +
                  PluginPath("no_content_bit") +
                  "\r\n"
                  "dmp=31," +
                  PluginPath("no_can_handle") +
                  "\r\n"
                  "ghost=31," +
                  platform::CorePath(dir_.File("missing.wcx")) + "\r\n");
  }
  void TearDown() override {
    platform::SetSeam(nullptr);
    unsetenv("TEST_PLUGIN_LOG");
  }

  void Options(const std::string& lines) {
    WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\r\n" + lines);
    settings_.LoadSettings();
  }
  // Which files the plug-ins were asked about, one native path a line.
  std::string Asked() {
    const std::string log = testing::FileExists(dir_.File("asked.log"))
                                ? ReadFile(dir_.File("asked.log"))
                                : std::string();
    std::remove(dir_.File("asked.log").c_str());
    return log;
  }
  std::string Archive(const std::string& name, const std::string& content) {
    WriteFile(dir_.File(name), content);
    return platform::CorePath(dir_.File(name));
  }

  testing::TempDir dir_;
  Seam seam_;
  Settings settings_;
};

TEST_F(ClassifyTest, HostPluginsGiveKindsByExtension) {
  Options("");
  EXPECT_EQ(settings_.ClassifyFile("C:\\a.arc"), kKindForeign);
  ASSERT_NE(settings_.CurrentPlugin, settings_.PluginTable.end());
  EXPECT_EQ(settings_.CurrentPlugin->first, ".arc");
  EXPECT_EQ(settings_.CurrentPlugin->second.path, PluginPath("capable"));
  // A built-in kind is not taken over by a plug-in registered for it.
  EXPECT_EQ(settings_.ClassifyFile("C:\\a.zip"), kKindZip);
  // Plug-in extensions are written back into the list-mode lines.
  EXPECT_NE(
      settings_.SettingsText().find(
          "\nListAlways=7z,ace,arc,arj,bin,cab,cpio,dat,deb,dmp,ghost,img,iso,jar,lha,lzh,nrg,"
          "pkg,rar,rpm,tar,tar.bz,tar.bz2,tar.gz,tar.lz,tar.lz4,tar.lzma,tar.xz,tar.zst,tbz,"
          "tbz2,tgz,tlz,txz,tzst,udeb,xar,zip\n"),
      std::string::npos);

  // An equivalence to a plug-in extension uses the same plug-in.
  WriteFile(dir_.File("Lumatree.ini"), "[EquivalentExtensions]\r\narc=foo\r\n");
  settings_.LoadSettings();
  EXPECT_EQ(settings_.ClassifyFile("C:\\x.foo"), kKindForeign);
  EXPECT_EQ(settings_.CurrentPlugin->second.path, PluginPath("capable"));
  EXPECT_EQ(Asked(), "");  // by extension, nobody is asked
}

// Each operation works on a copy of the settings: the copy's plug-in links are its own, so it
// classifies after the original is gone, and what it changes stays in it.
TEST_F(ClassifyTest, ACopyStandsOnItsOwn) {
  Options("ListAsk=arc\r\n");
  auto original = std::make_unique<Settings>(settings_);
  EXPECT_EQ(original->ClassifyFile("C:\\a.arc"), kKindForeign);
  Settings copy(*original);
  original.reset();
  ASSERT_NE(copy.CurrentPlugin, copy.PluginTable.end());
  EXPECT_EQ(copy.CurrentPlugin->first, ".arc");
  EXPECT_EQ(copy.ClassifyFile("C:\\b.arc"), kKindForeign);
  EXPECT_EQ(copy.CurrentPlugin->second.path, PluginPath("capable"));

  copy.SetListMode("a.arc", ListNever);
  copy.ColumnsToList = 3;
  EXPECT_EQ(settings_.GetListMode("a.arc"), ListAsk);
  EXPECT_EQ(settings_.ColumnsToList, 8);
  Settings assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetListMode("a.arc"), ListNever);
  EXPECT_EQ(assigned.ClassifyFile("C:\\c.arc"), kKindForeign);
  EXPECT_EQ(assigned.SettingsText(), copy.SettingsText());
}

TEST_F(ClassifyTest, ContentIsOfferedOnlyToCapablePlugins) {
  const std::string archive = Archive("x.unknown", "TESTARC and more");
  const std::string other = Archive("y.unknown", "something else");

  // Off by default.
  Options("");
  EXPECT_EQ(settings_.ClassifyFile(archive), kKindPlainFile);
  EXPECT_EQ(Asked(), "");

  // On: only the plug-in with the content bit and the export is asked (once per table entry:
  // it is registered for arc and zip).
  Options("UseCanHandleThisFileForWCXs=yes\r\n");
  EXPECT_EQ(settings_.ClassifyFile(other), kKindPlainFile);
  EXPECT_EQ(Asked(), dir_.File("y.unknown") + "\n" + dir_.File("y.unknown") + "\n");
  EXPECT_EQ(settings_.ClassifyFile(archive), kKindForeign);
  EXPECT_EQ(settings_.CurrentPlugin->first, ".arc");
  EXPECT_EQ(Asked(), dir_.File("x.unknown") + "\n");
  for (const auto& [key, plugin] : settings_.PluginTable) {
    SCOPED_TRACE(key);
    EXPECT_EQ(plugin.probe_state, key == ".arc" || key == ".zip" ? 1 : 2);
  }

  // The extension filter narrows what is offered; directories never are.
  Options("UseCanHandleThisFileForWCXs=yes\r\nUseCanHandleThisFileForWCXsExtensions=DAT\r\n");
  EXPECT_FALSE(settings_.PassesCanHandleFilter(archive));
  EXPECT_TRUE(settings_.PassesCanHandleFilter("C:\\a.b.Dat"));
  EXPECT_FALSE(settings_.PassesCanHandleFilter("C:\\dir.dat\\"));
  EXPECT_EQ(settings_.ClassifyFile(archive), kKindPlainFile);
  EXPECT_EQ(Asked(), "");
}

TEST_F(ClassifyTest, AModuleThatDoesNotLoadEndsTheSearch) {
  Options("UseCanHandleThisFileForWCXs=yes\r\n");
  const std::string archive = Archive("x.unknown", "TESTARC");
  // ".ghost" sorts before ".zip": a module that probed as capable but cannot be loaded now stops
  // the walk there, with a plain file.
  settings_.PluginTable[".arc"].probe_state = 2;
  settings_.PluginTable[".ghost"].probe_state = 1;
  EXPECT_EQ(settings_.ClassifyFile(archive), kKindPlainFile);
  EXPECT_EQ(Asked(), "");
  // Probing it for real marks it as not capable.
  settings_.PluginTable[".ghost"].probe_state = 0;
  EXPECT_FALSE(settings_.ProbePlugin(settings_.PluginTable[".ghost"]));
  EXPECT_EQ(settings_.ClassifyFile(archive), kKindForeign);
  EXPECT_EQ(settings_.CurrentPlugin->first, ".zip");
}

TEST(ListQuestionTest, Answers) {
  Settings settings;
  settings.LoadSettings();  // the built-in kinds
  const struct {
    int answer;
    int32_t kind;
    int32_t mode_after;
  } cases[] = {
      {kListAnswerYes, kKindZip, ListAsk},
      {kListAnswerNo, kKindPlainFile, ListAsk},
      {kListAnswerNotShown, kKindZip, ListAsk},
      {kListAnswerYesForAll, kKindZip, ListAlways},
      {kListAnswerNoForAll, kKindPlainFile, ListNever},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    settings.SetListMode("x.zip", ListAsk);
    EXPECT_EQ(ApplyListAnswer(settings, "Data.ZIP", kKindZip, c.answer), c.kind);
    EXPECT_EQ(settings.GetListMode("other.zip"), c.mode_after);
  }
}

}  // namespace
}  // namespace lumatree
