// The question and the settings dialog shown as forms through a host's dialog functions, against a
// fake host that builds nothing but keeps the state of every control the form declares, answers
// messages as the real host does (a check box that changes reports the change at once, also when
// the module changed it), and plays the user's clicks.
#include "settings/posix/host_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/dialog_seam.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using platform::HostDialogs;
using platform::kIdOk;

// One shown form.
struct FakeForm {
  std::string description;
  std::set<std::string> declared;  // the names of the form's objects
  // A control missing from these three maps reads as unchecked, disabled or empty, so a test that
  // finds a control enabled proves that the module sent kDmEnable for it.
  std::map<std::string, bool> checked;
  std::map<std::string, bool> enabled;
  std::map<std::string, std::string> text;
  std::vector<std::string> items;
  bool closed = false;
  // Stays 0 when the user leaves without a kDmClose from the module.
  intptr_t close_result = 0;
  std::vector<std::string> faults;  // messages to controls the form does not declare
  HostDlgProc proc = nullptr;

  // The user's actions.
  void ClickCheckBox(const std::string& name) {
    // The box flips before the module hears of it, so a kDmGetCheck sent from inside the handler
    // already reads the new state.
    checked[name] = !checked[name];
    proc(1, const_cast<char*>(name.c_str()), kDnChange, checked[name] ? 1 : 0, 0);
  }
  void Press(const std::string& name) { proc(1, const_cast<char*>(name.c_str()), kDnClick, 0, 0); }
  void DoubleClickItem(const std::string& list, int index) {
    // The change of selection comes first, then the double click, both with the row's index.
    proc(1, const_cast<char*>(list.c_str()), kDnChange, index, 0);
    proc(1, const_cast<char*>(list.c_str()), kDnDoubleClick, index, 0);
  }
};

// Points to a local of FakeDialogBoxLfm and is set only while that form is up. FakeSend
// dereferences it unchecked, so a message sent before or after that would crash the test.
FakeForm* g_form = nullptr;
std::function<void(FakeForm&)> g_user;  // what the user does once the form shows
bool g_refuse_forms = false;            // the host cannot build the form
// One entry a box, as "caption|text|flags".
std::vector<std::string> g_message_boxes;

int FakeMessageBox(char* text, char* caption, long flags) {
  g_message_boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(flags));
  return kIdOk;
}

intptr_t FakeSend(uintptr_t, char* control, intptr_t message, intptr_t wparam, intptr_t lparam) {
  FakeForm& form = *g_form;
  const std::string name = control != nullptr ? control : "";
  // Only named controls are checked. A message to an undeclared one is noted and answered with 0,
  // and the test fails once the form is done.
  if (control != nullptr && form.declared.count(name) == 0) {
    form.faults.push_back(name);
    return 0;
  }
  switch (message) {
    case kDmSetCheck:
      // Storing the state before calling the module, and calling it only on a real change, ends
      // the recursion: a handler that sets the box again to the same value causes no further
      // message.
      if (form.checked[name] != (wparam != 0)) {
        form.checked[name] = wparam != 0;
        form.proc(1, control, kDnChange, wparam, 0);
      }
      return 0;
    case kDmGetCheck:
      return form.checked[name] ? 1 : 0;
    case kDmEnable:
      form.enabled[name] = wparam != 0;
      return 0;
    case kDmSetText:
      form.text[name] = reinterpret_cast<const char*>(wparam);
      return 0;
    case kDmListAddString:
      form.items.push_back(reinterpret_cast<const char*>(wparam));
      return 0;
    case kDmListUpdate:
      form.items.at(static_cast<size_t>(wparam)) = reinterpret_cast<const char*>(lparam);
      return 0;
    case kDmClose:
      // Closing is only recorded. The user's function runs on, which lets it check the form after
      // pressing a button.
      form.closed = true;
      form.close_result = wparam;
      return 0;
    default:
      form.faults.push_back("message " + std::to_string(message));
      return 0;
  }
}

// Runs the whole life of a form in one call: declare the controls, initialize, let the user act,
// check the faults. A refused form returns 0 like a cancelled one, but the module never gets
// kDnInitDialog.
int FakeDialogBoxLfm(intptr_t data, unsigned long size, HostDlgProc proc) {
  FakeForm form;
  form.description.assign(reinterpret_cast<const char*>(data), size);
  form.proc = proc;
  if (g_refuse_forms) return 0;
  // "object NAME: TYPE" lines declare the controls.
  size_t at = 0;
  while ((at = form.description.find("object ", at)) != std::string::npos) {
    // 7 is the length of "object ", so "object btnOK: TButton" declares "btnOK".
    at += 7;
    form.declared.insert(form.description.substr(at, form.description.find(':', at) - at));
  }
  // Must be set before kDnInitDialog, because the module fills the controls while it handles that
  // message.
  g_form = &form;
  proc(1, const_cast<char*>("DialogBox"), kDnInitDialog, 0, 0);
  if (g_user) g_user(form);
  g_form = nullptr;
  EXPECT_TRUE(form.faults.empty()) << ::testing::PrintToString(form.faults);
  return form.close_result == 1;
}

class HostFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostDialogs host;
    host.message_box = FakeMessageBox;
    host.dialog_box_lfm = FakeDialogBoxLfm;
    host.send_dlg_msg = FakeSend;
    platform::SetHostDialogs(&host);
    g_message_boxes.clear();
    // A test may leave this set, as ListQuestionAnswers does.
    g_refuse_forms = false;
  }
  void TearDown() override {
    platform::SetHostDialogs(nullptr);
    // The function holds references to locals of the test body, which are gone by now.
    g_user = nullptr;
  }
};

TEST_F(HostFormsTest, ListQuestionAnswers) {
  // Closing the window without a choice gives 1, the same answer as No.
  const struct {
    const char* button;  // null: the window is closed
    int answer;
  } cases[] = {
      {"btnYes", 0}, {"btnNo", 1}, {"btnYesForAll", 2}, {"btnNoForAll", 3}, {nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button != nullptr ? c.button : "close box");
    std::string shown_name;
    std::string description;
    g_user = [&](FakeForm& form) {
      // Copied out because the form no longer exists when AskListArchive returns.
      shown_name = form.text["lblName"];
      description = form.description;
      if (c.button != nullptr) {
        form.Press(c.button);
        EXPECT_TRUE(form.closed);
      }
    };
    EXPECT_EQ(Dialogs().AskListArchive("Should I list it?", "data\\caf\xC3\xA9.zip"), c.answer);
    EXPECT_EQ(shown_name, "data/caf\xC3\xA9.zip");  // as the system writes paths
    EXPECT_NE(description.find("Caption = 'Should I list it?'"), std::string::npos);
    EXPECT_NE(description.find("Caption = 'Yes for all'#10'of this type'"), std::string::npos);
  }
  // A form the host could not build was never shown.
  g_refuse_forms = true;
  // g_user is still set here but does not run, since the refusal returns before it.
  EXPECT_EQ(Dialogs().AskListArchive("Should I list it?", "a.zip"), -1);
}

TEST_F(HostFormsTest, SettingsDialogDrivesTheModel) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("Lumatree.ini"),
                     "[ListingOptions]\nColumnsToList=3\nListNever=zip,deb\nListAsk=rar,7z\n");
  Settings settings;
  settings.SettingsPath = platform::CorePath(dir.File("Lumatree.ini"));
  // Finds a row by its extension whatever its mark. The two spaces in the suffix keep "gz" from
  // matching the row of "tar.gz".
  const auto item = [](const FakeForm& form, const std::string& extension) {
    for (const std::string& i : form.items) {
      if (i.size() > extension.size() && i.ends_with("  " + extension)) return i;
    }
    return std::string("(missing)");
  };
  const auto checked_columns = [](FakeForm& form) {
    std::string marks;
    for (int i = 1; i <= 8; ++i) marks += form.checked["chkColumn" + std::to_string(i)] ? 'x' : '.';
    return marks;
  };
  g_user = [&](FakeForm& form) {
    // As many rows as the built-in kind table has entries.
    EXPECT_EQ(form.items.size(), 34u);
    EXPECT_EQ(item(form, "zip"), "\xE2\x9C\x97  zip");  // never
    EXPECT_EQ(item(form, "rar"), "?  rar");             // ask
    EXPECT_EQ(item(form, "arj"), "\xE2\x9C\x93  arj");  // always
    EXPECT_EQ(item(form, "deb"), "\xE2\x9C\x97  deb");  // the later kinds alike
    EXPECT_EQ(item(form, "7z"), "?  7z");
    EXPECT_EQ(item(form, "tar.lzma"), "\xE2\x9C\x93  tar.lzma");
    EXPECT_EQ(form.items.front(), "?  7z");
    EXPECT_EQ(form.items.back(), "\xE2\x9C\x97  zip");
    EXPECT_EQ(checked_columns(form), "xxx.....");
    EXPECT_TRUE(form.enabled["lbExtensions"]);
    EXPECT_TRUE(form.checked["chkListArchives"]);
    EXPECT_FALSE(form.text["lblVersion"].empty());

    form.ClickCheckBox("chkColumn7");
    // Checking column 7 also checks those before it. Each box the module sets reports its own
    // change, so this covers the nested messages too.
    EXPECT_EQ(checked_columns(form), "xxxxxxx.");
    form.ClickCheckBox("chkColumn1");  // clearing "name" leaves one column
    EXPECT_EQ(checked_columns(form), "x.......");
    form.ClickCheckBox("chkZerosHours");
    form.ClickCheckBox("chkListOnlyDirectories");

    // A disabled list takes no clicks.
    form.ClickCheckBox("chkListArchives");
    EXPECT_FALSE(form.enabled["lbExtensions"]);
    // Looked up once, while the mark is known. The index stays good afterwards because
    // kDmListUpdate replaces a row in place.
    const size_t zip = static_cast<size_t>(
        std::find(form.items.begin(), form.items.end(), item(form, "zip")) - form.items.begin());
    form.DoubleClickItem("lbExtensions", static_cast<int>(zip));
    // The fake delivers the double click even to a disabled list, so the module itself has to
    // ignore it.
    EXPECT_EQ(item(form, "zip"), "\xE2\x9C\x97  zip");
    form.ClickCheckBox("chkListArchives");
    EXPECT_TRUE(form.enabled["lbExtensions"]);
    form.DoubleClickItem("lbExtensions", static_cast<int>(zip));  // never -> always
    EXPECT_EQ(item(form, "zip"), "\xE2\x9C\x93  zip");

    form.Press("btnInfo");
    EXPECT_FALSE(form.closed);
    // A failed ASSERT leaves only this lambda: the form then ends without OK and the checks on the
    // saved file fail as well.
    ASSERT_EQ(g_message_boxes.size(), 1u);
    EXPECT_NE(g_message_boxes[0].find(dir.File("Lumatree.ini")), std::string::npos);

    form.Press("btnOK");
    EXPECT_TRUE(form.closed);
    EXPECT_EQ(form.close_result, 1);
  };
  SettingsDialog dialog(settings);
  // The result is 0 for OK, Cancel and a failed save alike, so the file has to show what happened.
  EXPECT_EQ(Dialogs().ShowSettingsDialog(dialog, nullptr, nullptr), 0);

  const std::string saved = testing::ReadFile(dir.File("Lumatree.ini"));
  EXPECT_NE(saved.find("ColumnsToList=1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("ZerosInHours=yes\r\n"), std::string::npos);
  EXPECT_NE(saved.find("ListOnlyDirectories=yes\r\n"), std::string::npos);
  // "zip" left this list with the double click, and only "deb" remains. The ask list comes back
  // sorted, "rar,7z" as "7z,rar".
  EXPECT_NE(saved.find("ListNever=deb\r\n"), std::string::npos);
  EXPECT_NE(saved.find("ListAsk=7z,rar\r\n"), std::string::npos);

  // Cancel saves nothing; a failed save keeps the dialog open with the host's error box.
  testing::WriteFile(dir.File("Lumatree.ini"), "[ListingOptions]\nColumnsToList=3\n");
  g_user = [&](FakeForm& form) {
    form.ClickCheckBox("chkColumn8");
    form.Press("btnCancel");
    EXPECT_TRUE(form.closed);
    EXPECT_EQ(form.close_result, 2);
  };
  EXPECT_EQ(Dialogs().ShowSettingsDialog(dialog, nullptr, nullptr), 0);
  // The bare "\n" matters: a saved file has "\r\n", so even a rewrite with equal values would
  // show.
  EXPECT_EQ(testing::ReadFile(dir.File("Lumatree.ini")), "[ListingOptions]\nColumnsToList=3\n");

  settings.SettingsPath = platform::CorePath(dir.File("missing/Lumatree.ini"));
  // Drops the box that btnInfo raised in the first run, which would make the count below 2.
  g_message_boxes.clear();
  g_user = [&](FakeForm& form) {
    form.Press("btnOK");
    EXPECT_FALSE(form.closed);
    ASSERT_EQ(g_message_boxes.size(), 1u);
    EXPECT_EQ(g_message_boxes[0], "Error|Unable to create file Lumatree.ini|16");
  };
  EXPECT_EQ(Dialogs().ShowSettingsDialog(dialog, nullptr, nullptr), 0);
}

TEST(FormStringTest, LiteralsOfTheFormFormat) {
  // Plain text stays in quotes, with a quote doubled. Anything else becomes # and its decimal code
  // point outside them: C3 A9 is U+00E9, hence #233. Each byte that is not valid UTF-8 turns into
  // #63, a question mark, so the overlong three-byte case gives three.
  const struct {
    const char* text;
    const char* literal;
  } cases[] = {
      {"", "''"},
      {"OK", "'OK'"},
      {"it's", "'it''s'"},
      {"Yes for all\nof this type", "'Yes for all'#10'of this type'"},
      {"caf\xC3\xA9", "'caf'#233"},
      {"\xE2\x9C\x93 zip", "#10003' zip'"},
      {"\xF0\x9F\x98\x80", "#128512"},
      {"bad\xFF", "'bad'#63"},
      {"\xC3", "#63"},                // cut short
      {"\xE0\x80\xAF", "#63#63#63"},  // overlong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormString(c.text), c.literal);
  }
}

}  // namespace
}  // namespace lumatree
