#include "settings/settings_dialog.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_macros.h"  // after <bzlib.h>, which brings <windows.h> on Windows
#include "resources/string_table.h"
#include "settings/dialog_seam.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

// The ids follow the order name, size, year, month, day, hours, minutes, seconds, which is why
// minutes lies six after name. The leading-zero boxes below run the same way from month.
constexpr int kName = kSettingsFirstColumn;
constexpr int kSize = kName + 1;
constexpr int kYear = kName + 2;
constexpr int kMinutes = kName + 6;
constexpr int kZerosInDays = kSettingsZerosInMonths + 1;
constexpr int kZerosInHours = kSettingsZerosInMonths + 2;

// The lines of a settings file, without their "\r\n".
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    // The last line may lack its line break. A break at the very end adds no empty line, since
    // start then equals the size and the loop stops.
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool HasLine(const std::string& bytes, const std::string& line) {
  for (const std::string& l : Lines(bytes)) {
    // The whole line must match, so "ListNever=" is found only when that list is empty and not
    // when it names extensions.
    if (l == line) return true;
  }
  return false;
}

class SettingsDialogTest : public ::testing::Test {
 protected:
  // The host's settings name two plug-ins whose extensions keep their capitals, so that the
  // list's order is seen to ignore case.
  struct Seam : platform::SystemSeam, DialogSeam {
    std::string ProcessCommandLine() override { return command_line; }
    int ShowSettingsDialog(SettingsDialogModel& model, void*, void*) override {
      // An unset show plays a host that has no dialog, and ConfigurePacker is expected to pass on
      // the -1.
      if (!show) return -1;
      show(model);
      return 0;
    }
    std::string command_line;
    std::function<void(SettingsDialogModel&)> show;
  };

  void SetUp() override {
    seam_.command_line = "host /i=" + platform::CorePath(dir_.File("wincmd.ini"));
    WriteFile(dir_.File("wincmd.ini"),
              "[PackerPlugins]\r\nLst=31,c:\\p\\lst.wcx\r\nArc=31,c:\\p\\arc.wcx\r\n");
    platform::SetSeam(&seam_);
    SetDialogs(&seam_);
    settings_.SettingsPath = platform::CorePath(ini_);
  }
  void TearDown() override {
    SetDialogs(nullptr);
    platform::SetSeam(nullptr);
  }

  void Open(const std::string& file_text) {
    WriteFile(ini_, file_text);
    // Initialise reads the file, so the text has to be on disk first.
    dialog_.Initialise();
  }

  std::vector<bool> ColumnBoxes() const {
    std::vector<bool> checked;
    for (int id = kName; id <= kSettingsLastColumn; ++id) {
      checked.push_back(dialog_.IsChecked(id));
    }
    return checked;
  }

  size_t Find(std::string_view text) const {
    for (size_t i = 0; i < dialog_.ItemCount(); ++i) {
      if (dialog_.ItemText(i) == text) return i;
    }
    // ADD_FAILURE does not stop the test. The value returned then makes a following Select clear
    // the selection, so no wrong item is changed.
    ADD_FAILURE() << "no item " << text;
    return SettingsDialogModel::kNoSelection;
  }

  std::vector<int> Modes() const {
    std::vector<int> modes;
    for (size_t i = 0; i < dialog_.ItemCount(); ++i) modes.push_back(dialog_.ItemMode(i));
    return modes;
  }

  // The order of these members matters: ini_ is built from dir_, and dialog_ is bound to
  // settings_, so each must come after the one it uses.
  testing::TempDir dir_;
  std::string ini_ = dir_.File("Lumatree.ini");
  Seam seam_;
  Settings settings_;
  SettingsDialog dialog_{settings_};
};

TEST_F(SettingsDialogTest, ControlsStartFromTheSettingsFile) {
  struct Case {
    const char* name;
    std::string file;  // empty: no settings file
    std::vector<bool> columns;
    std::vector<int> checked;  // the other boxes that are checked
    bool list_enabled;
    std::vector<std::pair<std::string, int>> modes;  // items whose mode is not always-list
  };
  const std::vector<bool> all(8, true);
  const Case cases[] = {
      {"no file", "", all, {kSettingsListArchives}, true, {}},
      {"every option set",
       "[ListingOptions]\r\nListArchives=no\r\nColumnsToList=3\r\nZerosInDays=yes\r\n"
       "ZerosInSeconds=yes\r\nListOnlyDirectories=yes\r\nListNever=zip,lst\r\nListAsk=rar\r\n",
       {true, true, true, false, false, false, false, false},
       {kZerosInDays, kSettingsZerosInSeconds, kSettingsListOnlyDirectories},
       false,
       {{"zip", ListNever}, {"rar", ListAsk}}},
      {"one column, months and hours",
       "[ListingOptions]\r\nColumnsToList=1\r\nZerosInMonths=yes\r\n"
       "ZerosInHours=yes\r\nListAlways=rar\r\nListAsk=rar,arc\r\n",
       {true, false, false, false, false, false, false, false},
       {kSettingsZerosInMonths, kZerosInHours, kSettingsListArchives},
       true,
       // A name in ListAlways wins over ListAsk; plug-in keys match as written ("Arc").
       {}},
      {"a file that knew only the first kinds, naming two later ones",
       "[ListingOptions]\r\nListAlways=ace,arj,bin,cab,img,iso,jar,nrg,rar,tar,tar.bz,tar.bz2,"
       "tar.gz,tbz,tbz2,tgz,zip\r\nListNever=7z\r\nListAsk=deb\r\n",
       all,
       {kSettingsListArchives},
       true,
       {{"7z", ListNever}, {"deb", ListAsk}}},
      {"a bad column count means all",
       "[ListingOptions]\r\nColumnsToList=9\r\n",
       all,
       {kSettingsListArchives},
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(ini_.c_str());
    if (c.file.empty()) {
      dialog_.Initialise();
    } else {
      Open(c.file);
    }
    EXPECT_EQ(ColumnBoxes(), c.columns);
    for (int id = kSettingsZerosInMonths; id <= kSettingsListArchives; ++id) {
      const bool expected = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
      EXPECT_EQ(dialog_.IsChecked(id), expected) << id;
    }
    EXPECT_EQ(dialog_.IsEnabled(kSettingsExtensionList), c.list_enabled);
    EXPECT_EQ(dialog_.Selection(), SettingsDialogModel::kNoSelection);
    for (size_t i = 0; i < dialog_.ItemCount(); ++i) {
      int expected = ListAlways;
      for (const auto& [text, mode] : c.modes) {
        if (dialog_.ItemText(i) == text) expected = mode;
      }
      EXPECT_EQ(dialog_.ItemMode(i), expected) << dialog_.ItemText(i);
    }
  }
}

TEST_F(SettingsDialogTest, ListHoldsEveryKnownExtensionInAscendingOrder) {
  Open("[EquivalentExtensions]\r\nZIP=War,ear\r\n");
  std::vector<std::string> items;
  for (size_t i = 0; i < dialog_.ItemCount(); ++i) items.emplace_back(dialog_.ItemText(i));
  // Built-in kinds, the host's plug-ins ("Arc", "Lst") and the equivalent extensions, sorted
  // without regard to case, as the list view sorts.
  const std::vector<std::string> expected = {
      "7z",      "ace",      "Arc",    "arj",     "bin",    "cab",     "cpio",   "deb",
      "ear",     "img",      "iso",    "jar",     "lha",    "Lst",     "lzh",    "nrg",
      "pkg",     "rar",      "rpm",    "tar",     "tar.bz", "tar.bz2", "tar.gz", "tar.lz",
      "tar.lz4", "tar.lzma", "tar.xz", "tar.zst", "tbz",    "tbz2",    "tgz",    "tlz",
      "txz",     "tzst",     "udeb",   "war",     "xar",    "zip"};
  EXPECT_EQ(items, expected);
}

TEST_F(SettingsDialogTest, ColumnBoxesAlwaysFormALeadingRun) {
  Open("[ListingOptions]\r\nColumnsToList=3\r\n");
  const struct {
    int click;
    int columns;
  } steps[] = {
      {kMinutes, 7},  // a box after the run extends it
      {kSize, 2},     // a box inside the run cuts it
      {kName, 1},     // "name" leaves one column...
      {kName, 1},     // ...and cannot be cleared
      {kSettingsLastColumn, 8},
      {kSettingsLastColumn, 8},  // clicking the last checked box keeps it
      {kYear, 3},
  };
  // The steps build on each other, starting from three columns. Clicking a box makes it the last
  // checked one, so the count depends on the box alone: minutes gives 7, size 2 and year 3.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.click);
    EXPECT_FALSE(dialog_.Click(step.click).close);
    std::vector<bool> expected(8, false);
    for (int i = 0; i < step.columns; ++i) expected[i] = true;
    EXPECT_EQ(ColumnBoxes(), expected);
  }
  EXPECT_EQ(settings_.ColumnsToList, 3) << "nothing is applied before OK";
  EXPECT_TRUE(dialog_.Click(kSettingsOk).close);
  EXPECT_TRUE(HasLine(ReadFile(ini_), "ColumnsToList=3"));

  // The first round ended on the three columns it had started with, so this second one, which ends
  // on one, shows that OK really stores a change.
  dialog_.Initialise();
  dialog_.Click(kName);
  EXPECT_TRUE(dialog_.Click(kSettingsOk).close);
  EXPECT_TRUE(HasLine(ReadFile(ini_), "ColumnsToList=1"));
  EXPECT_EQ(settings_.ColumnsToList, 1);
}

TEST_F(SettingsDialogTest, RightClickCyclesTheSelectedItemOnly) {
  dialog_.Initialise();
  const std::vector<int> before = Modes();
  dialog_.RightClick();  // no selection
  EXPECT_EQ(Modes(), before);

  const size_t zip = Find("zip");
  dialog_.Select(zip);
  EXPECT_EQ(dialog_.Selection(), zip);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    dialog_.RightClick();
    seen.push_back(dialog_.ItemMode(zip));
  }
  // Check mark, question mark, cross, check mark.
  EXPECT_EQ(seen, (std::vector<int>{ListAsk, ListNever, ListAlways}));
  // Three right clicks bring zip back to its first mode, so the whole list must equal its earlier
  // state; any difference would be in another item.
  std::vector<int> others = Modes();
  EXPECT_EQ(others, before);

  // A click beside every item clears the selection, and a right click then changes nothing.
  dialog_.RightClick();
  dialog_.Select(SettingsDialogModel::kNoSelection);
  dialog_.RightClick();
  // The right click before the selection was cleared set ListAsk; a second step would have made it
  // ListNever.
  EXPECT_EQ(dialog_.ItemMode(zip), ListAsk);
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListAlways) << "modes stay in the list until OK";

  EXPECT_TRUE(dialog_.Click(kSettingsOk).close);
  const std::string saved = ReadFile(ini_);
  EXPECT_TRUE(HasLine(saved, "ListAsk=zip")) << saved;
  EXPECT_TRUE(HasLine(saved, "ListNever=")) << saved;
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListAsk);
}

TEST_F(SettingsDialogTest, DisabledListTakesNoClicksButIsStillSaved) {
  dialog_.Initialise();
  const size_t rar = Find("rar");
  dialog_.Select(rar);
  dialog_.RightClick();
  dialog_.RightClick();  // rar: cross
  dialog_.Click(kSettingsListArchives);
  EXPECT_FALSE(dialog_.IsChecked(kSettingsListArchives));
  EXPECT_FALSE(dialog_.IsEnabled(kSettingsExtensionList));

  // A disabled list gets no mouse clicks: neither selection nor mode changes.
  dialog_.Select(Find("zip"));
  // The call for zip is ignored, so the selection stays on rar.
  EXPECT_EQ(dialog_.Selection(), rar);
  dialog_.RightClick();
  EXPECT_EQ(dialog_.ItemMode(rar), ListNever);

  // Switched on and off again: the list must become usable once more, and it has to be disabled
  // when OK is clicked below, so that the save is seen to include it.
  dialog_.Click(kSettingsListArchives);
  EXPECT_TRUE(dialog_.IsEnabled(kSettingsExtensionList));
  dialog_.Click(kSettingsListArchives);

  EXPECT_TRUE(dialog_.Click(kSettingsOk).close);
  const std::string saved = ReadFile(ini_);
  EXPECT_TRUE(HasLine(saved, "ListArchives=no")) << saved;
  EXPECT_TRUE(HasLine(saved, "ListNever=rar")) << saved;
  EXPECT_FALSE(settings_.ListArchives);
}

TEST_F(SettingsDialogTest, OkWritesTheDialogsOptionsAndKeepsTheOthers) {
  Open(
      "[ListingOptions]\r\n"
      "ListEmptyArchives=yes\r\n"
      "UseCanHandleThisFileForWCXs=yes\r\n"
      "UseCanHandleThisFileForWCXsExtensions=dat,BIN\r\n"
      "ZerosInMonths=yes\r\n"
      "ListAsk=tgz\r\n"
      "[EquivalentExtensions]\r\n"
      "ZIP=War ;old\r\n");
  // This box is checked by the file, so a click clears it; the four boxes after it start clear and
  // become checked.
  dialog_.Click(kSettingsZerosInMonths);  // off
  dialog_.Click(kZerosInDays);
  dialog_.Click(kZerosInHours);
  dialog_.Click(kSettingsZerosInMonths + 3);
  dialog_.Click(kSettingsZerosInSeconds);
  dialog_.Click(kSettingsListOnlyDirectories);
  dialog_.Click(kYear);
  // The equivalence line is used with its comment, so the extension's name is "war ;old" in the
  // list, in ListNever and in the saved line.
  dialog_.Select(Find("war ;old"));
  dialog_.RightClick();
  dialog_.RightClick();
  // A copy taken before OK. It differs from the later format only if saving also drops the cached
  // one.
  const std::string line_format_before = settings_.GetLineFormat();

  EXPECT_TRUE(dialog_.Click(kSettingsOk).close);
  const std::string saved = ReadFile(ini_);
  SCOPED_TRACE(saved);
  // The extension list for the plug-in check comes back lower-cased and sorted: "dat,BIN" is saved
  // as "bin,dat".
  for (const char* line :
       {"ListArchives=yes", "ListEmptyArchives=yes", "UseCanHandleThisFileForWCXs=yes",
        "UseCanHandleThisFileForWCXsExtensions=bin,dat", "ListOnlyDirectories=yes",
        "ColumnsToList=3", "ZerosInMonths=no", "ZerosInDays=yes", "ZerosInHours=yes",
        "ZerosInMinutes=yes", "ZerosInSeconds=yes", "ListNever=war ;old", "ListAsk=tgz",
        "zip=war ;old"}) {
    EXPECT_TRUE(HasLine(saved, line)) << line;
  }
  // The settings in memory are what was saved, and the line format follows them.
  EXPECT_EQ(settings_.SettingsText(), [&] {
    // The file ends its lines with "\r\n" and SettingsText with "\n", so the saved text is rebuilt
    // with the latter before the comparison.
    std::string text;
    for (const std::string& line : Lines(saved)) text += line + "\n";
    return text;
  }());
  EXPECT_NE(settings_.GetLineFormat(), line_format_before);
  // A second object that knows only the path shows that the file alone is enough to restore the
  // same format.
  Settings reloaded;
  reloaded.SettingsPath = settings_.SettingsPath;
  reloaded.LoadSettings();
  EXPECT_EQ(reloaded.GetLineFormat(), settings_.GetLineFormat());
}

TEST_F(SettingsDialogTest, CancelChangesNothing) {
  const std::string original = "[ListingOptions]\r\nColumnsToList=5\r\nListNever=zip\r\n";
  Open(original);
  dialog_.Click(kName);
  dialog_.Click(kSettingsListArchives);
  dialog_.Select(Find("zip"));
  dialog_.RightClick();
  const DialogStep step = dialog_.Click(kSettingsCancel);
  EXPECT_TRUE(step.close);
  EXPECT_FALSE(step.message);
  // The bytes are compared, not single options: writing the file again would at least have added
  // the options missing from the original.
  EXPECT_EQ(ReadFile(ini_), original);
  EXPECT_EQ(settings_.ColumnsToList, 5);
  EXPECT_TRUE(settings_.ListArchives);
  EXPECT_EQ(settings_.GetListMode("a.zip"), ListNever);
}

TEST_F(SettingsDialogTest, FailedSaveShowsTheErrorAndStaysOpen) {
  const std::string original = "[ListingOptions]\r\nColumnsToList=5\r\n";
  struct Case {
    const char* name;
    std::function<void()> arrange;  // makes the save fail
    std::function<void()> undo;
  };
  // Declared outside the case, because the limit must last from arrange through the click on OK
  // until undo releases it.
  std::unique_ptr<testing::FileSizeLimit> limit;
  const std::string folder = dir_.File("folder");
  std::vector<Case> cases = {
      {"the folder is gone",
       [&] { settings_.SettingsPath = platform::CorePath(dir_.File("gone/Lumatree.ini")); },
       [&] { settings_.SettingsPath = platform::CorePath(ini_); }},
  };
  if (testing::HaveFileSizeLimit()) {
    // 64 bytes are fewer than a complete settings text needs, so the write breaks off part way.
    cases.push_back({"the disk is full",
                     [&] { limit = std::make_unique<testing::FileSizeLimit>(64); },
                     [&] { limit.reset(); }});
  }
  if (testing::PermissionsStopWrites()) {
    // As root a read-only folder does not stop a write, so this case needs an ordinary user.
    cases.push_back({"the folder is read-only", [&] { chmod(dir_.path().c_str(), 0555); },
                     [&] { chmod(dir_.path().c_str(), 0755); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(original);
    dialog_.Click(kSize);
    // The failure is set up only after Open has written the original, which would otherwise fail
    // itself.
    c.arrange();
    const DialogStep step = dialog_.Click(kSettingsOk);
    // Undone before the checks, so that a failing ASSERT cannot leave the folder read-only or the
    // size limit in force.
    c.undo();
    EXPECT_FALSE(step.close);
    ASSERT_TRUE(step.message);
    EXPECT_EQ(step.message->text, "Unable to create file Lumatree.ini");
    EXPECT_EQ(step.message->caption, "") << "the system's default caption";
    // The bits under 0xF0 select the icon of a Windows message box; the button choice is left out
    // of the comparison.
    EXPECT_EQ(step.message->flags & 0xF0, platform::kMbIconError);
    // A save that fails, even after part of the text was written, must leave the old file as it
    // was.
    EXPECT_EQ(ReadFile(ini_), original);
    // The options stay changed in memory, and the dialog goes on as before.
    EXPECT_EQ(settings_.ColumnsToList, 2);
    EXPECT_EQ(ColumnBoxes(),
              (std::vector<bool>{true, true, false, false, false, false, false, false}));
    EXPECT_TRUE(dialog_.Click(kSettingsCancel).close);
    EXPECT_EQ(ReadFile(ini_), original);
  }
}

TEST_F(SettingsDialogTest, AdditionalInfoNamesTheSettingsFileAndTheLibraries) {
  dialog_.Initialise();
  const DialogStep step = dialog_.Click(kSettingsInfo);
  EXPECT_FALSE(step.close);
  ASSERT_TRUE(step.message);
  EXPECT_EQ(step.message->caption, "Lumatree - Additional Information");
  EXPECT_EQ(step.message->flags, platform::kMbOk);
  const std::string& text = step.message->text;
  const std::string head =
      "For more options see:\n" + ini_ + "\n\nThis plugin is free software. It uses:\n";
  ASSERT_TRUE(text.starts_with(head)) << text;
  // One line per library, each with the version the running library reports.
  const std::string credits = text.substr(head.size());
  const std::vector<std::string> expected_starts = {
      "- zlib " + std::string(zlibVersion()) + " ",
      "- minizip ",
      "- libbz2 " + std::string(BZ2_bzlibVersion()) + " ",
      "- liblzma " + std::string(lzma_version_string()) + " ",
      "- libarchive ",
#ifdef _WIN32
      "- Windows' cabinet library (FDI)",
#else
      "- libmspack ",
#endif
      "Many thanks",
  };
  size_t start = 0;
  for (const std::string& expected : expected_starts) {
    SCOPED_TRACE(expected);
    ASSERT_LT(start, credits.size());
    const size_t end = credits.find('\n', start);
    const std::string line = credits.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_TRUE(line.starts_with(expected)) << line;
    start = end == std::string::npos ? credits.size() : end + 1;
  }
  EXPECT_EQ(start, credits.size()) << "the thanks close the message";
}

TEST_F(SettingsDialogTest, TextsAreTheDialogResources) {
  EXPECT_EQ(dialog_.Caption(), "Lumatree - Settings");
  const std::pair<int, const char*> controls[] = {
      {kSettingsOk, "OK"},
      {kSettingsCancel, "Cancel"},
      {kSettingsInfo, "Additional Info..."},
      {kSettingsExtensionList, ""},
      {1018, "name"},
      {1019, "size"},
      {1020, "year"},
      {1021, "month"},
      {1022, "day"},
      {1023, "hours"},
      {1024, "minutes"},
      {1025, "seconds"},
      {1026, "month"},
      {1027, "day"},
      {1028, "hours"},
      {1029, "minutes"},
      {1030, "seconds"},
      {1031, "List only directories"},
      {1032, "List archives (use right-click)"},
  };
  for (const auto& [id, text] : controls) {
    SCOPED_TRACE(id);
    EXPECT_EQ(dialog_.ControlText(id), text);
  }
  EXPECT_EQ(dialog_.LabelText(SettingsDialogLabel::kColumnsGroup), "List columns");
  EXPECT_EQ(dialog_.LabelText(SettingsDialogLabel::kZerosGroup), "Leading zeros in");
  EXPECT_EQ(dialog_.LabelText(SettingsDialogLabel::kOtherGroup), "Other options");
  EXPECT_TRUE(dialog_.LabelText(SettingsDialogLabel::kVersion).starts_with("Lumatree "));

  // The stored string still has its %s; the message shown to the user has the path of the settings
  // file in that place.
  EXPECT_TRUE(LoadString(kStringAdditionalInfo).starts_with("For more options see:\n%s\n"));
  EXPECT_EQ(LoadString(kStringAdditionalInfoCaption), "Lumatree - Additional Information");
  EXPECT_EQ(LoadString(kStringCannotSaveSettings), "Unable to create file Lumatree.ini");
  // The question dialog's texts.
  EXPECT_EQ(kQuestionCaption, "Lumatree - Question");
  EXPECT_EQ(kQuestionYesForAllText, "Yes for all\nof this type");
  EXPECT_EQ(kQuestionNoForAllText, "No for all\nof this type");
}

TEST_F(SettingsDialogTest, ConfigurePackerShowsTheDialogThroughTheSeam) {
  // Without a dialog to show, -1 and nothing read or written.
  settings_.ColumnsToList = 4;
  WriteFile(ini_, "[ListingOptions]\r\nColumnsToList=6\r\n");
  EXPECT_EQ(ConfigurePacker(settings_, nullptr, nullptr), -1);
  // The file says 6 and memory 4, so 4 shows that the file was not read.
  EXPECT_EQ(settings_.ColumnsToList, 4);

  // Shown: the front end initialises the model, which reads the file, then clicks.
  std::vector<bool> boxes_when_shown;
  seam_.show = [&](SettingsDialogModel& model) {
    model.Initialise();
    for (int id = kName; id <= kSettingsLastColumn; ++id) {
      boxes_when_shown.push_back(model.IsChecked(id));
    }
    model.Click(kYear);
    model.Click(kSettingsOk);
  };
  EXPECT_EQ(ConfigurePacker(settings_, nullptr, nullptr), 0);
  // Six checked boxes come from ColumnsToList=6 in the file and not from the 4 in memory, since
  // Initialise loads the file first.
  EXPECT_EQ(boxes_when_shown,
            (std::vector<bool>{true, true, true, true, true, true, false, false}));
  EXPECT_TRUE(HasLine(ReadFile(ini_), "ColumnsToList=3"));
}

// The terminal front end, driven through a pseudo-terminal by script(1). Keys are typed once the
// dialog is up (the alternate screen appears after raw mode is on).
class TerminalSettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMATREE_SKIP_ON_WINDOWS("the terminal front ends are POSIX's");
    // GTEST_SKIP in SetUp keeps the test body from running, so Run may rely on script(1) being
    // there.
    if (testing::RunCommand("command -v script >/dev/null") != 0) {
      GTEST_SKIP() << "script(1) is not installed";
    }
  }

  // Runs the dialog on ini and types keys; returns what the terminal showed, with the answer.
  std::string Run(const std::string& ini, std::string_view keys,
                  const std::string& locale = "C.UTF-8") {
    std::string typed;
    for (const char c : keys) {
      char octal[8];
      // Every key is sent as an octal escape, Esc as \033 and a blank as \040, so that neither the
      // shell's quotes nor printf can give a byte another meaning. The cast keeps bytes above 0x7F
      // from turning negative.
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      typed += octal;
    }
    const std::string log = dir_.File("typescript");
    // The shell loop waits until this log shows the alternate screen. A log left by an earlier run
    // would satisfy it at once, and the keys would be typed too early.
    std::remove(log.c_str());
    const std::string command = "LC_ALL=" + locale + " " + std::string(LUMATREE_BINARY_DIR) +
                                "/test-tools/seam_prompt settings " + ini;
    std::string out;
    // The loop looks every 0.05 seconds and gives up after 400 tries, about 20 seconds, which
    // stays below the 30 allowed to script. Its -f option writes the log at once, so that grep can
    // see the sequence, and printf then feeds the keys through the pipe.
    testing::RunCommand(
        "(n=0; until grep -qF \"$(printf '\\033[?1049h')\" " + log +
            " 2>/dev/null || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); done; printf '" + typed +
            "') | timeout 30 script -qfec '" + command + "' " + log,
        &out);
    return out;
  }

  testing::TempDir dir_;
  std::string ini_ = dir_.File("Lumatree.ini");
};

TEST_F(TerminalSettingsDialogTest, KeysEditAndSaveTheSettings) {
  const std::string down = "\x1b[B";
  const struct {
    const char* name;
    std::string keys;
    std::vector<std::string> lines;  // in the saved file; none: nothing saved
  } cases[] = {
      {"Esc cancels", "\x1b", {}},
      {"q cancels", "m q", {}},
      // The list has the focus and its first item: 7z to ask, ace to never; then the third
      // column box and the first leading-zero box.
      {"modes, columns and zeros",
       "m" + down + "mm\t" + down + down + " " + down + down + down + down + down + down + " o",
       {"ListAlways=arj,bin,cab,cpio,deb,img,iso,jar,lha,lzh,nrg,pkg,rar,rpm,tar,tar.bz,tar.bz2,"
        "tar.gz,tar.lz,tar.lz4,tar.lzma,tar.xz,tar.zst,tbz,tbz2,tgz,tlz,txz,tzst,udeb,xar,zip",
        "ListNever=ace", "ListAsk=7z", "ColumnsToList=3", "ZerosInMonths=yes", "ListArchives=yes"}},
      // Shift-Tab reaches "List archives"; with the list off, m changes nothing.
      {"list archives off", "\x1b[Z m\r", {"ListArchives=no", "ListAsk=", "ListNever="}},
      // Arrows outside the list move between boxes; End and Left move in the list (from the
      // last item, zip in the fourth column, to the item beside it in the third).
      {"list keys", "\x1b[F \x1b[Dm\r", {"ListAsk=tar.xz,zip"}},
      {"Enter on Cancel", "\x1b[Z\x1b[Z\r", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(ini_.c_str());
    const std::string out = Run(ini_, c.keys);
    EXPECT_NE(out.find("answer=0"), std::string::npos) << out;
    EXPECT_EQ(FileExists(ini_), !c.lines.empty());
    if (c.lines.empty()) continue;
    const std::string saved = ReadFile(ini_);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(HasLine(saved, line)) << line << "\n" << saved;
  }
}

TEST_F(TerminalSettingsDialogTest, ShowsTheMarksAndTheMessages) {
  // The information message, closed by any key, then Cancel.
  std::string out = Run(ini_, "ixq");
  EXPECT_NE(out.find("Lumatree - Additional Information"), std::string::npos) << out;
  EXPECT_NE(out.find("For more options see:"), std::string::npos);
  EXPECT_NE(out.find(ini_), std::string::npos);
  EXPECT_NE(out.find("Press any key"), std::string::npos);
  EXPECT_NE(out.find("\u2713\x1b[0m arj"), std::string::npos) << "a check mark before arj";
  EXPECT_NE(out.find("answer=0"), std::string::npos);
  EXPECT_FALSE(FileExists(ini_));

  // A save that fails shows the error over the dialog, which stays open for Cancel.
  const std::string unwritable = dir_.File("gone/Lumatree.ini");
  out = Run(unwritable, "mo q");
  EXPECT_NE(out.find("Unable to create file Lumatree.ini"), std::string::npos) << out;
  EXPECT_NE(out.find("answer=0"), std::string::npos);
  EXPECT_NE(out.find("7z: asked for each archive"), std::string::npos) << "the cycled mode";

  // Outside a UTF-8 locale every mark and line is ASCII. Three columns of ten show at a time:
  // zip, the 34th item, is seen once End has scrolled the list.
  WriteFile(ini_, "[ListingOptions]\r\nListNever=zip\r\nListAsk=rar\r\n");
  out = Run(ini_, "q", "C");
  for (const char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << out;
  for (const char* shown : {"[x] name", "+\x1b[0m arj", "?\x1b[0m rar", "+\x1b[0m tar.lzma"}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(out.find("\x1b[0m zip"), std::string::npos) << "zip is beyond the third column";
  // End selects zip (its status line), Up the item above, which leaves zip's own mark in view.
  out = Run(ini_, "\x1b[F\x1b[Aq", "C");
  for (const char* shown : {"zip: never listed", "x\x1b[0m zip", "+\x1b[0m udeb"}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  }
}

TEST_F(TerminalSettingsDialogTest, NoTerminalNoDialog) {
  std::string out;
  // setsid starts the helper in a new session without a controlling terminal, and -w waits for it
  // to end. With its input taken from /dev/null, it has nowhere to show a dialog.
  testing::RunCommand("setsid -w " + std::string(LUMATREE_BINARY_DIR) +
                          "/test-tools/seam_prompt settings " + ini_ + " </dev/null",
                      &out);
  // Compared in full, so not even a stray escape sequence may be printed.
  EXPECT_EQ(out, "answer=-1\n");
  EXPECT_FALSE(FileExists(ini_));
}

}  // namespace
}  // namespace lumatree
