// The list-this-archive question and the settings dialog as forms inside the Linux file manager.
//
// The host builds a form from its description, shows it modally and calls one dialog procedure
// with notifications that name the control concerned; the procedure changes controls by sending
// them messages. The procedure is a plain function with no room for a context, and the host runs it
// on its GUI thread while our caller waits on a worker thread; several operations may have a
// dialog up at once (a question of each of two packs). So each dialog shown gets a procedure of
// its own: one of a few, each bound to a process-wide slot that names the dialog's handler.
//
// Forms are laid out as the Windows dialogs are, with dialog units turned into pixels (about two
// per unit) and a little more room where the host's fonts are wider. The settings dialog shows
// list modes as a mark before each extension, and a double click on an item changes its mode:
// the host's forms report no right clicks.
#include "settings/posix/host_forms.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/host_dialogs.h"
#include "resources/string_table.h"

namespace lumatree {
namespace {

using platform::HostDialogs;

// ---- Form descriptions

// One control of a form: where it sits (pixels, relative to its parent's client area) and what
// it says. Events name the handlers the host's dialog class publishes.
struct FormControl {
  const char* name;
  const char* type;
  int left, top, width, height;  // width or height 0: sized by its content
  std::string caption;
  std::string extra;  // further properties, one "Name = value" per line
  std::vector<FormControl> children;
};

void WriteControl(const FormControl& c, int depth, int tab_order, std::string* out) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  *out += pad + "object " + c.name + ": " + c.type + "\n";
  const auto property = [&](const std::string& name, const std::string& value) {
    *out += pad + "  " + name + " = " + value + "\n";
  };
  property("Left", std::to_string(c.left));
  property("Top", std::to_string(c.top));
  if (c.width > 0) property("Width", std::to_string(c.width));
  if (c.height > 0) property("Height", std::to_string(c.height));
  if (std::strcmp(c.type, "TListBox") != 0) property("Caption", FormString(c.caption));
  if (tab_order >= 0) property("TabOrder", std::to_string(tab_order));
  size_t start = 0;
  while (start < c.extra.size()) {
    const size_t end = c.extra.find('\n', start);
    *out += pad + "  " + c.extra.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  int child_order = 0;
  for (const FormControl& child : c.children) {
    const bool focusable = std::strcmp(child.type, "TLabel") != 0;
    WriteControl(child, depth + 1, focusable ? child_order++ : -1, out);
  }
  *out += pad + "end\n";
}

std::string WriteForm(std::string_view caption, int width, int height,
                      const std::vector<FormControl>& controls) {
  std::string out = "object DialogBox: TDialogBox\n";
  out += "  Left = 0\n  Top = 0\n";
  out += "  Width = " + std::to_string(width) + "\n";
  out += "  Height = " + std::to_string(height) + "\n";
  out += "  ClientWidth = " + std::to_string(width) + "\n";
  out += "  ClientHeight = " + std::to_string(height) + "\n";
  out += "  BorderStyle = bsDialog\n  Position = poScreenCenter\n";
  out += "  Caption = " + FormString(caption) + "\n";
  out += "  OnShow = DialogBoxShow\n";
  int order = 0;
  for (const FormControl& c : controls) {
    const bool focusable = std::strcmp(c.type, "TLabel") != 0;
    WriteControl(c, 1, focusable ? order++ : -1, &out);
  }
  out += "end\n";
  return out;
}

constexpr const char* kButtonEvents = "OnClick = ButtonClick";
constexpr const char* kCheckBoxEvents = "OnChange = CheckBoxChange";
constexpr const char* kListEvents =
    "OnClick = ListBoxClick\nOnDblClick = ListBoxDblClick\n"
    "OnSelectionChange = ListBoxSelectionChange";

FormControl Button(const char* name, int left, int top, int width, int height,
                   std::string_view caption, const char* more = "") {
  std::string extra = kButtonEvents;
  if (*more != '\0') extra += std::string("\n") + more;
  return FormControl{name, "TButton", left, top, width, height, std::string(caption), extra, {}};
}

FormControl CheckBox(const char* name, int left, int top, std::string_view caption) {
  return FormControl{name, "TCheckBox", left, top, 0, 0, std::string(caption), kCheckBoxEvents, {}};
}

FormControl GroupBox(const char* name, int left, int top, int width, int height,
                     std::string_view caption, std::vector<FormControl> children) {
  return FormControl{name, "TGroupBox",        left, top, width, height, std::string(caption),
                     "",   std::move(children)};
}

// ---- The settings dialog's controls, by the ids of the Windows dialog

struct NamedControl {
  int id;
  const char* name;
};

constexpr NamedControl kSettingsControls[] = {
    {kSettingsOk, "btnOK"},
    {kSettingsCancel, "btnCancel"},
    {kSettingsInfo, "btnInfo"},
    {kSettingsExtensionList, "lbExtensions"},
    {kSettingsFirstColumn + 0, "chkColumn1"},
    {kSettingsFirstColumn + 1, "chkColumn2"},
    {kSettingsFirstColumn + 2, "chkColumn3"},
    {kSettingsFirstColumn + 3, "chkColumn4"},
    {kSettingsFirstColumn + 4, "chkColumn5"},
    {kSettingsFirstColumn + 5, "chkColumn6"},
    {kSettingsFirstColumn + 6, "chkColumn7"},
    {kSettingsFirstColumn + 7, "chkColumn8"},
    {kSettingsZerosInMonths + 0, "chkZerosMonths"},
    {kSettingsZerosInMonths + 1, "chkZerosDays"},
    {kSettingsZerosInMonths + 2, "chkZerosHours"},
    {kSettingsZerosInMonths + 3, "chkZerosMinutes"},
    {kSettingsZerosInMonths + 4, "chkZerosSeconds"},
    {kSettingsListOnlyDirectories, "chkListOnlyDirectories"},
    {kSettingsListArchives, "chkListArchives"},
};

const char* ControlName(int id) {
  for (const NamedControl& c : kSettingsControls) {
    if (c.id == id) return c.name;
  }
  return nullptr;
}

int ControlId(const char* name) {
  if (name == nullptr) return 0;
  for (const NamedControl& c : kSettingsControls) {
    if (std::strcmp(c.name, name) == 0) return c.id;
  }
  return 0;
}

bool IsCheckBox(int id) {
  return id >= kSettingsFirstColumn && id <= kSettingsListArchives;
}

// The marks of the list modes, in mode order: check mark, cross, question mark.
constexpr const char* kModeMarks[] = {"\xE2\x9C\x93", "\xE2\x9C\x97", "?"};

std::string ItemLabel(const SettingsDialogModel& model, size_t index) {
  const int mode = model.ItemMode(index);
  std::string label = kModeMarks[mode >= 0 && mode <= 2 ? mode : 0];
  label += "  ";
  label += model.ItemText(index);
  return label;
}

// ---- Running a form

class FormHandler {
 public:
  virtual ~FormHandler() = default;
  virtual void Notify(const char* control, intptr_t message, intptr_t wparam) = 0;

  void set_dialog(uintptr_t dialog) { dialog_ = dialog; }
  bool shown() const { return shown_; }

 protected:
  explicit FormHandler(const HostDialogs& host) : host_(host) {}

  intptr_t Send(const char* control, intptr_t message, intptr_t wparam = 0, intptr_t lparam = 0) {
    return host_.send_dlg_msg(dialog_, const_cast<char*>(control), message, wparam, lparam);
  }
  intptr_t SendText(const char* control, intptr_t message, const std::string& text) {
    return Send(control, message, reinterpret_cast<intptr_t>(text.c_str()));
  }

  const HostDialogs host_;
  uintptr_t dialog_ = 0;
  bool shown_ = false;
};

// The handlers of the forms up now, one per slot; a free slot holds null.
constexpr size_t kFormSlots = 8;
std::array<std::atomic<FormHandler*>, kFormSlots> g_forms{};

template <size_t Slot>
intptr_t FormProcedure(uintptr_t dialog, char* control, intptr_t message, intptr_t wparam,
                       intptr_t) {
  FormHandler* form = g_forms[Slot].load(std::memory_order_acquire);
  if (form == nullptr) return 0;
  // Nothing may unwind into the host's frames.
  try {
    form->set_dialog(dialog);
    form->Notify(control, message, wparam);
  } catch (...) {
  }
  return 0;
}

template <size_t... Slots>
constexpr std::array<HostDlgProc, kFormSlots> FormProcedures(std::index_sequence<Slots...>) {
  return {&FormProcedure<Slots>...};
}
constexpr std::array<HostDlgProc, kFormSlots> kFormProcedures =
    FormProcedures(std::make_index_sequence<kFormSlots>());

// Shows form and lets handler follow it until it closes. False when it was never shown, also when
// every slot is taken (no host shows that many dialogs at once).
bool RunForm(const HostDialogs& host, const std::string& form, FormHandler& handler) {
  size_t slot = 0;
  for (;; ++slot) {
    if (slot == kFormSlots) return false;
    FormHandler* expected = nullptr;
    if (g_forms[slot].compare_exchange_strong(expected, &handler, std::memory_order_acq_rel)) break;
  }
  host.dialog_box_lfm(reinterpret_cast<intptr_t>(form.c_str()),
                      static_cast<unsigned long>(form.size()), kFormProcedures[slot]);
  g_forms[slot].store(nullptr, std::memory_order_release);
  return handler.shown();
}

// ---- The list-this-archive question

class QuestionHandler final : public FormHandler {
 public:
  // The name is shown as the user's system writes paths.
  QuestionHandler(const HostDialogs& host, std::string_view name)
      : FormHandler(host), name_(platform::NativePath(name)) {}

  void Notify(const char* control, intptr_t message, intptr_t) override {
    if (message == kDnInitDialog) {
      shown_ = true;
      SendText("lblName", kDmSetText, name_);
      return;
    }
    if (message != kDnClick || control == nullptr) return;
    static constexpr const char* kButtons[] = {"btnYes", "btnNo", "btnYesForAll", "btnNoForAll"};
    for (int answer = 0; answer < 4; ++answer) {
      if (std::strcmp(control, kButtons[answer]) == 0) {
        answer_ = answer;
        Send(nullptr, kDmClose, answer == 0 || answer == 2 ? 1 : 2);
        return;
      }
    }
  }

  int answer() const { return answer_; }

 private:
  std::string name_;
  int answer_ = 1;  // the close box answers no
};

// ---- The settings dialog

class SettingsHandler final : public FormHandler {
 public:
  SettingsHandler(const HostDialogs& host, SettingsDialogModel& model)
      : FormHandler(host), model_(model) {}

  void Notify(const char* control, intptr_t message, intptr_t wparam) override {
    if (message == kDnInitDialog) {
      shown_ = true;
      Initialise();
      return;
    }
    if (closing_) return;
    const int id = ControlId(control);
    if (id == kSettingsExtensionList) {
      if (message == kDnChange || message == kDnClick) Select(wparam);
      if (message == kDnDoubleClick) {
        Select(wparam);
        const size_t selected = model_.Selection();
        model_.RightClick();
        if (selected < model_.ItemCount()) {
          Send("lbExtensions", kDmListUpdate, static_cast<intptr_t>(selected),
               reinterpret_cast<intptr_t>(ItemLabel(model_, selected).c_str()));
        }
      }
      return;
    }
    if (IsCheckBox(id) && message == kDnChange) {
      // Our own DM_SETCHECK may come back as a change; only the user's count.
      if (syncing_) return;
      const bool checked = wparam != 0;
      const bool column = id >= kSettingsFirstColumn && id <= kSettingsLastColumn;
      // A column box makes its column the last one, whichever way it was clicked.
      if (column || model_.IsChecked(id) != checked) Command(id);
      Sync();
      return;
    }
    if (message == kDnClick &&
        (id == kSettingsOk || id == kSettingsCancel || id == kSettingsInfo)) {
      Command(id);
    }
  }

 private:
  void Initialise() {
    model_.Initialise();
    for (size_t i = 0; i < model_.ItemCount(); ++i) {
      SendText("lbExtensions", kDmListAddString, ItemLabel(model_, i));
    }
    SendText("lblVersion", kDmSetText,
             std::string(model_.LabelText(SettingsDialogLabel::kVersion)));
    Sync();
  }

  void Select(intptr_t index) {
    model_.Select(index >= 0 ? static_cast<size_t>(index) : SettingsDialogModel::kNoSelection);
  }

  // Every check box and the list's state from the model.
  void Sync() {
    syncing_ = true;
    for (const NamedControl& c : kSettingsControls) {
      if (IsCheckBox(c.id)) Send(c.name, kDmSetCheck, model_.IsChecked(c.id) ? 1 : 0);
    }
    Send("lbExtensions", kDmEnable, model_.IsEnabled(kSettingsExtensionList) ? 1 : 0);
    syncing_ = false;
  }

  void Command(int id) {
    const DialogStep step = model_.Click(id);
    if (step.message) {
      const std::string caption = step.message->caption.empty() ? "Error" : step.message->caption;
      platform::HostMessageBox(host_, step.message->text, caption, step.message->flags);
    }
    if (step.close) {
      closing_ = true;
      Send(nullptr, kDmClose, id == kSettingsOk ? 1 : 2);
    }
  }

  SettingsDialogModel& model_;
  bool syncing_ = false;
  bool closing_ = false;
};

}  // namespace

int HostAskListArchive(const HostDialogs& host, std::string_view question, std::string_view name) {
  QuestionHandler handler(host, name);
  if (!RunForm(host, ListQuestionForm(question), handler)) return -1;
  return handler.answer();
}

int HostSettingsDialog(const HostDialogs& host, SettingsDialogModel& model) {
  SettingsHandler handler(host, model);
  return RunForm(host, SettingsDialogForm(model), handler) ? 0 : -1;
}

std::string ListQuestionForm(std::string_view question) {
  const std::vector<FormControl> controls = {
      Button("btnYes", 9, 92, 88, 40, kQuestionYesText, "Default = True"),
      Button("btnNo", 106, 92, 88, 40, kQuestionNoText, "Cancel = True"),
      Button("btnYesForAll", 203, 92, 88, 40, kQuestionYesForAllText),
      Button("btnNoForAll", 300, 92, 88, 40, kQuestionNoForAllText),
      FormControl{"lblQuestion", "TLabel", 9, 9, 0, 0, std::string(question), "", {}},
      FormControl{
          "lblName", "TLabel", 20, 33, 368, 54, "", "AutoSize = False\nWordWrap = True", {}},
  };
  return WriteForm(kQuestionCaption, 397, 140, controls);
}

std::string SettingsDialogForm(const SettingsDialogModel& model) {
  const auto text = [&model](int id) { return model.ControlText(id); };
  std::vector<FormControl> columns;
  static constexpr int kColumnTops[] = {2, 26, 50, 74, 100, 126, 152, 178};
  for (int i = 0; i < 8; ++i) {
    columns.push_back(CheckBox(ControlName(kSettingsFirstColumn + i), 10, kColumnTops[i],
                               text(kSettingsFirstColumn + i)));
  }
  std::vector<FormControl> zeros;
  for (int i = 0; i < 5; ++i) {
    zeros.push_back(CheckBox(ControlName(kSettingsZerosInMonths + i), 10, kColumnTops[i],
                             text(kSettingsZerosInMonths + i)));
  }
  FormControl list{"lbExtensions", "TListBox", 6, 28, 266, 168, "", kListEvents, {}};
  const std::vector<FormControl> controls = {
      Button("btnOK", 302, 276, 120, 34, text(kSettingsOk), "Default = True"),
      GroupBox("gbList", 8, 4, 284, 224, "",
               {CheckBox("chkListArchives", 8, 0, kSettingsListArchivesHostText), list}),
      Button("btnInfo", 302, 236, 286, 30, text(kSettingsInfo)),
      Button("btnCancel", 468, 276, 120, 34, text(kSettingsCancel), "Cancel = True"),
      GroupBox("gbVersion", 8, 230, 284, 86, "",
               {FormControl{"lblVersion",
                            "TLabel",
                            8,
                            4,
                            0,
                            0,
                            std::string(model.LabelText(SettingsDialogLabel::kVersion)),
                            "",
                            {}}}),
      GroupBox("gbColumns", 298, 4, 104, 224, model.LabelText(SettingsDialogLabel::kColumnsGroup),
               columns),
      GroupBox("gbZeros", 408, 4, 180, 148, model.LabelText(SettingsDialogLabel::kZerosGroup),
               zeros),
      GroupBox("gbOther", 408, 156, 180, 72, model.LabelText(SettingsDialogLabel::kOtherGroup),
               {CheckBox("chkListOnlyDirectories", 10, 2, text(kSettingsListOnlyDirectories))}),
  };
  return WriteForm(model.Caption(), 596, 322, controls);
}

std::string FormString(std::string_view text) {
  std::string out;
  bool quoted = false;
  const auto quote = [&](bool on) {
    if (quoted != on) out += '\'';
    quoted = on;
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      quote(true);
      out += static_cast<char>(c);
      if (c == '\'') out += '\'';
      ++i;
      continue;
    }
    // A UTF-8 sequence, or a control character, as its code point.
    uint32_t code = '?';
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else {
      length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool valid = length > 0 && i + length <= text.size();
      uint32_t value = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
      for (size_t k = 1; valid && k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
      }
      valid = valid && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) &&
              !(length == 3 && value < 0x800) && !(length == 4 && value < 0x10000);
      if (valid) {
        code = value;
      } else {
        length = 1;
      }
    }
    quote(false);
    out += '#';
    out += std::to_string(code);
    i += length;
  }
  if (out.empty()) return "''";
  quote(false);
  return out;
}

}  // namespace lumatree
