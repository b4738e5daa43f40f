// The Windows resource script against what the other front ends show: its strings are the string
// table's, its dialogs carry the controls, ids, places and styles the dialogs are laid out with,
// and the texts the models give the controls. Read from the script as the build fills it in.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resources/string_table.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"

namespace lumatree {
namespace {

std::string ScriptText() {
  // If the file cannot be opened, the result is an empty string; the string table test asserts on
  // that first and names the cause.
  std::ifstream in(std::string(LUMATREE_BINARY_DIR) + "/resources/lumatree.rc");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A quoted resource string with its escapes (\n, \", \\) undone; pos is left after it.
std::string ReadQuoted(const std::string& text, size_t& pos) {
  std::string out;
  // The search starts at pos, so callers need an opening quote after it; whatever lies before that
  // quote is skipped.
  pos = text.find('"', pos) + 1;
  while (pos < text.size() && text[pos] != '"') {
    // An escaped quote is consumed here together with its backslash, so it cannot end the loop.
    // Only 'n' is translated; the character after any other backslash is taken as it is.
    if (text[pos] == '\\' && pos + 1 < text.size()) {
      ++pos;
      out += text[pos] == 'n' ? '\n' : text[pos];
    } else {
      out += text[pos];
    }
    ++pos;
  }
  // Steps over the closing quote, so that DialogControls goes on at the comma behind the text.
  ++pos;
  return out;
}

// One CONTROL line of the script. The styles are a set, so the order in which the script joins
// them does not matter when two controls are compared. ex_style stays empty when the line has no
// ninth field.
struct Control {
  std::string text;
  int id = 0;
  std::string window_class;
  std::set<std::string> styles;
  int x = 0, y = 0, width = 0, height = 0;
  std::string ex_style;
};

std::vector<std::string> SplitFields(const std::string& rest) {
  std::vector<std::string> fields;
  std::stringstream in(rest);
  std::string field;
  // Splits at every comma, quoted or not, so it may only be used on the part after a control's
  // text. A text such as "a, b" would otherwise shift all later fields.
  while (std::getline(in, field, ',')) {
    const size_t first = field.find_first_not_of(" \t");
    // The carriage return is trimmed as well, so the last field is the same whether the script's
    // lines end in "\r\n" or "\n".
    const size_t last = field.find_last_not_of(" \t\r");
    fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
  }
  return fields;
}

// The dialog's caption and its CONTROL lines, in order.
std::vector<Control> DialogControls(const std::string& script, int dialog, std::string* caption) {
  std::vector<Control> controls;
  // The leading line feed ties the number to the start of a line, so that 101 is not found at the
  // end of a longer number.
  size_t pos = script.find("\n" + std::to_string(dialog) + " DIALOGEX");
  // The caption is left untouched and the list empty, which the callers' checks of caption and
  // size turn into failures.
  if (pos == std::string::npos) return controls;
  // ReadQuoted moves the position it is given, so the caption gets one of its own and pos stays at
  // the dialog's header.
  size_t caption_at = script.find("CAPTION", pos);
  *caption = ReadQuoted(script, caption_at);
  // The first line that begins with END closes this dialog; without the bound the loop would run
  // on into the controls of the next one.
  const size_t end = script.find("\nEND", pos);
  // When no CONTROL is left, find returns npos, which is not below end, so the same test ends the
  // loop.
  for (pos = script.find("CONTROL", pos); pos < end; pos = script.find("CONTROL", pos)) {
    Control control;
    control.text = ReadQuoted(script, pos);
    const size_t line_end = script.find('\n', pos);
    std::vector<std::string> fields = SplitFields(script.substr(pos, line_end - pos));
    // fields[0] is empty: the line goes on after the text's comma.
    EXPECT_GE(fields.size(), 8u) << control.text;
    // EXPECT_GE records the failure but goes on, so the loop must stop here before it reads fields
    // that do not exist.
    if (fields.size() < 8) break;
    control.id = std::stoi(fields[1]);
    // Takes off the quotes around the class name.
    control.window_class = fields[2].substr(1, fields[2].size() - 2);
    std::stringstream styles(fields[3]);
    for (std::string style; styles >> style;) {
      // The bars between the flags are words of their own when split at blanks: "BS_FLAT |
      // WS_TABSTOP" gives two styles.
      if (style != "|") control.styles.insert(style);
    }
    control.x = std::stoi(fields[4]);
    control.y = std::stoi(fields[5]);
    control.width = std::stoi(fields[6]);
    control.height = std::stoi(fields[7]);
    if (fields.size() > 8) control.ex_style = fields[8];
    controls.push_back(control);
    pos = line_end;
  }
  return controls;
}

TEST(ResourceScriptTest, StringsAreTheStringTables) {
  const std::string script = ScriptText();
  ASSERT_FALSE(script.empty()) << "the build wrote no resources/lumatree.rc";
  size_t pos = script.find("STRINGTABLE");
  ASSERT_NE(pos, std::string::npos);
  std::map<int, std::string> strings;
  const size_t end = script.find("\nEND", pos);
  // Walks every id from the first constant to the last, so the ids between them must be
  // consecutive and each must have a string.
  for (int id = kStringColumnsQuestion; id <= kStringQuestionCaption; ++id) {
    // The blanks before the number and the quote after it make the match exact, so an id is not
    // found inside a longer one.
    size_t at = script.find("  " + std::to_string(id) + " \"", pos);
    // A missing string gives npos or a hit behind the table's END; both fail here, before
    // ReadQuoted would use the position.
    ASSERT_LT(at, end) << "string " << id << " is missing";
    EXPECT_EQ(ReadQuoted(script, at), LoadString(id)) << "string " << id;
  }
}

// Dialog 101 control by control: the layout, and each text as the model shows it.
TEST(ResourceScriptTest, SettingsDialogAsTheModelShowsIt) {
  Settings settings;
  // The model is constructed but not initialised, because captions and texts do not depend on the
  // settings file.
  SettingsDialog model(settings);
  std::string caption;
  const std::vector<Control> controls = DialogControls(ScriptText(), 101, &caption);
  EXPECT_EQ(caption, model.Caption());

  struct Expected {
    int id;
    std::string_view cls;
    std::string_view text;
    int x, y, width, height;
    std::set<std::string> styles;
  };
  const std::set<std::string> check = {"BS_AUTOCHECKBOX", "WS_TABSTOP"};
  // The entries stand in the order of the script's CONTROL lines, since they are compared index by
  // index. An id of -1 marks the labels and group boxes, so only their position tells them apart.
  std::vector<Expected> expected = {
      {1, "Button", model.ControlText(1), 151, 137, 50, 17, {"BS_DEFPUSHBUTTON", "WS_TABSTOP"}},
      {1017,
       "SysListView32",
       "",
       7,
       13,
       134,
       97,
       {"LVS_LIST", "LVS_SINGLESEL", "LVS_SORTASCENDING", "LVS_ALIGNLEFT", "WS_TABSTOP"}},
      {1000,
       "Button",
       model.ControlText(1000),
       151,
       119,
       109,
       15,
       {"BS_PUSHBUTTON", "BS_FLAT", "WS_TABSTOP"}},
      {2, "Button", model.ControlText(2), 210, 137, 50, 17, {"BS_PUSHBUTTON", "WS_TABSTOP"}},
      {-1, "Button", "", 4, 2, 141, 112, {"BS_GROUPBOX"}},
      {-1,
       "Static",
       model.LabelText(SettingsDialogLabel::kVersion),
       7,
       120,
       131,
       33,
       {"SS_LEFTNOWORDWRAP"}},
      {-1, "Button", "", 4, 114, 141, 42, {"BS_GROUPBOX"}},
      {-1,
       "Button",
       model.LabelText(SettingsDialogLabel::kColumnsGroup),
       148,
       2,
       52,
       112,
       {"BS_GROUPBOX"}},
  };
  // The top edges of the eight column boxes. The five leading-zero boxes reuse the first five, so
  // that id 1028 (i = 2) stands at 37, level with 1020.
  const int column_rows[] = {13, 25, 37, 49, 62, 75, 88, 101};
  for (int i = 0; i < 8; ++i) {
    expected.push_back(
        {1018 + i, "Button", model.ControlText(1018 + i), 154, column_rows[i], 42, 10, check});
  }
  expected.push_back({-1,
                      "Button",
                      model.LabelText(SettingsDialogLabel::kZerosGroup),
                      204,
                      2,
                      60,
                      77,
                      {"BS_GROUPBOX"}});
  for (int i = 0; i < 5; ++i) {
    expected.push_back(
        {1026 + i, "Button", model.ControlText(1026 + i), 210, column_rows[i], 42, 10, check});
  }
  expected.push_back({1031,
                      "Button",
                      model.ControlText(1031),
                      210,
                      91,
                      47,
                      17,
                      {"BS_AUTOCHECKBOX", "BS_MULTILINE", "BS_TOP", "WS_TABSTOP"}});
  expected.push_back({-1,
                      "Button",
                      model.LabelText(SettingsDialogLabel::kOtherGroup),
                      204,
                      79,
                      60,
                      35,
                      {"BS_GROUPBOX"}});
  expected.push_back({1032, "Button", model.ControlText(1032), 23, 2, 103, 10, check});

  // Must be fatal: the loop indexes controls by the size of expected.
  ASSERT_EQ(controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& want = expected[i];
    const Control& got = controls[i];
    SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(want.id) + ")");
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.window_class, want.cls);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.styles, want.styles);
    // Compared as one vector, so that a failure prints all four numbers of the rectangle together.
    EXPECT_EQ((std::vector<int>{got.x, got.y, got.width, got.height}),
              (std::vector<int>{want.x, want.y, want.width, want.height}));
    // Only the extension list has an extended style; for the rest the field must be absent.
    EXPECT_EQ(got.ex_style, want.id == 1017 ? "WS_EX_CLIENTEDGE" : "");
  }
}

TEST(ResourceScriptTest, QuestionDialog) {
  std::string caption;
  const std::vector<Control> controls = DialogControls(ScriptText(), 102, &caption);
  EXPECT_EQ(caption, kQuestionCaption);
  // The caption exists as a constant and in the string table, and the script must agree with both.
  EXPECT_EQ(caption, LoadString(kStringQuestionCaption));
  const std::set<std::string> centred = {"BS_CENTER", "BS_VCENTER", "WS_TABSTOP"};
  // Takes the set by value, so adding a button's own styles leaves centred unchanged for the next
  // one.
  auto with = [](std::set<std::string> styles, std::initializer_list<const char*> more) {
    styles.insert(more.begin(), more.end());
    return styles;
  };
  // The values follow the order of Control's members: text, id, class, styles, x, y, width, height
  // and extended style.
  const std::vector<Control> expected = {
      {std::string(kQuestionYesText), 1, "Button", with(centred, {"BS_DEFPUSHBUTTON"}), 4, 40, 40,
       18, ""},
      {std::string(kQuestionNoText), 2, "Button", with(centred, {"BS_PUSHBUTTON"}), 48, 40, 40, 18,
       ""},
      {std::string(kQuestionYesForAllText), 1001, "Button",
       with(centred, {"BS_PUSHBUTTON", "BS_MULTILINE"}), 92, 40, 40, 18, ""},
      {std::string(kQuestionNoForAllText), 1002, "Button",
       with(centred, {"BS_PUSHBUTTON", "BS_MULTILINE"}), 136, 40, 40, 18, ""},
      {std::string(kListQuestionText), -1, "Static", {"SS_LEFT"}, 4, 4, 173, 8, ""},
      {"", 1004, "Static", {"SS_LEFT"}, 9, 15, 167, 25, ""},
  };
  ASSERT_EQ(controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("control " + std::to_string(i));
    EXPECT_EQ(controls[i].text, expected[i].text);
    EXPECT_EQ(controls[i].id, expected[i].id);
    EXPECT_EQ(controls[i].window_class, expected[i].window_class);
    EXPECT_EQ(controls[i].styles, expected[i].styles);
    EXPECT_EQ(
        (std::vector<int>{controls[i].x, controls[i].y, controls[i].width, controls[i].height}),
        (std::vector<int>{expected[i].x, expected[i].y, expected[i].width, expected[i].height}));
  }
}

}  // namespace
}  // namespace lumatree
