// The settings dialog (resource 101) as its front ends see it. The dialog's logic is a model that
// knows no toolkit (SettingsDialog); a front end (a Windows dialog procedure, a form inside the
// Linux file manager, the terminal) shows what the model holds and passes the user's clicks on.
// Front ends reach the model only through this interface.
#ifndef LUMATREE_SETTINGS_SETTINGS_DIALOG_MODEL_H_
#define LUMATREE_SETTINGS_SETTINGS_DIALOG_MODEL_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lumatree {

// The dialog's controls, by the ids the Windows resource script gives them.
enum SettingsDialogControl : int {
  kSettingsOk = 1,                 // default button: apply and save
  kSettingsCancel = 2,             // close without saving
  kSettingsInfo = 1000,            // "Additional Info..."
  kSettingsExtensionList = 1017,   // the extensions with their list modes
  kSettingsFirstColumn = 1018,     // "name"; the column boxes run in column order to...
  kSettingsLastColumn = 1025,      // ..."seconds"
  kSettingsZerosInMonths = 1026,   // the leading-zero boxes: months, days, hours, minutes,...
  kSettingsZerosInSeconds = 1030,  // ...seconds
  kSettingsListOnlyDirectories = 1031,
  kSettingsListArchives = 1032,  // enables the extension list
};

// Texts of the dialog that belong to no control id.
enum class SettingsDialogLabel { kColumnsGroup, kZerosGroup, kOtherGroup, kVersion };

// A message box that a dialog shows over itself; the dialog stays open under it.
struct DialogMessage {
  std::string text;
  std::string caption;  // empty: the system's default caption ("Error")
  unsigned flags = platform::kMbOk;
};

// What a click did: a message to show first, and whether the dialog then closes.
struct DialogStep {
  std::optional<DialogMessage> message;
  bool close = false;
};

class SettingsDialogModel {
 public:
  static constexpr size_t kNoSelection = static_cast<size_t>(-1);

  virtual ~SettingsDialogModel() = default;

  // Called once, when the front end has created the dialog and before it shows anything.
  virtual void Initialise() = 0;

  virtual std::string_view Caption() const = 0;
  // The text of a control (an id above); empty for the extension list.
  virtual std::string_view ControlText(int control) const = 0;
  virtual std::string_view LabelText(SettingsDialogLabel label) const = 0;

  // The extension list, in the order the list shows it (ascending).
  virtual size_t ItemCount() const = 0;
  virtual std::string_view ItemText(size_t index) const = 0;
  // The item's list mode, which is also its icon: 0 check mark, 1 cross, 2 question mark.
  virtual int ItemMode(size_t index) const = 0;
  // The selected item, or kNoSelection.
  virtual size_t Selection() const = 0;
  // A left click on an item (kNoSelection: beside every item). A disabled list takes no clicks.
  virtual void Select(size_t index) = 0;
  // A right click on the list: cycles the selected item's mode (check mark, question mark, cross);
  // nothing without a selection or while the list is disabled.
  virtual void RightClick() = 0;

  virtual bool IsChecked(int control) const = 0;
  virtual bool IsEnabled(int control) const = 0;
  // A click on a check box or a button.
  virtual DialogStep Click(int control) = 0;
};

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_SETTINGS_DIALOG_MODEL_H_
