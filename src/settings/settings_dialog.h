// The settings dialog's logic, with no toolkit in it: what the dialog shows, what each click does,
// and what OK writes. Its front ends (the Windows dialog procedure, the Linux file manager's form,
// the terminal) all drive it through SettingsDialogModel.
//
// The dialog edits the options of the settings file that it shows (columns, leading zeros, list
// archives, list only directories, each extension's list mode). The others ("ListEmptyArchives",
// "UseCanHandleThisFileForWCXs" and its extensions, the equivalent extensions) are read when the
// dialog opens and written back unchanged. Nothing reaches Settings before OK; list-mode changes
// stay in the list until then.
#ifndef LUMATREE_SETTINGS_SETTINGS_DIALOG_H_
#define LUMATREE_SETTINGS_SETTINGS_DIALOG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_dialog_model.h"

namespace lumatree {

class SettingsDialog final : public SettingsDialogModel {
 public:
  explicit SettingsDialog(Settings& settings) : settings_(settings) {}
  SettingsDialog(const SettingsDialog&) = delete;
  SettingsDialog& operator=(const SettingsDialog&) = delete;

  // Reloads the settings file (LoadSettings) and sets every control from it.
  void Initialise() override;

  std::string_view Caption() const override;
  std::string_view ControlText(int control) const override;
  std::string_view LabelText(SettingsDialogLabel label) const override;

  size_t ItemCount() const override { return items_.size(); }
  std::string_view ItemText(size_t index) const override { return items_.at(index).text; }
  int ItemMode(size_t index) const override { return items_.at(index).mode; }
  size_t Selection() const override { return selection_; }
  void Select(size_t index) override;
  void RightClick() override;

  bool IsChecked(int control) const override;
  bool IsEnabled(int control) const override;
  // Column box c: checks the boxes from "name" to c and clears the rest. "List archives":
  // enables or disables the list. Other boxes toggle. "Additional Info...": the information
  // message. OK: applies and saves, closing on success and showing string 112 on failure. Cancel:
  // closes.
  DialogStep Click(int control) override;

  // The information message: string 110 with the settings file's path, then the credits.
  std::string AdditionalInfoText() const;

 private:
  struct Item {
    std::string text;  // the extension without its dot, as the kind table holds it
    int32_t mode = ListAlways;
  };

  // The leading-zero boxes, "List only directories" and "List archives", by id.
  static constexpr int kFirstToggle = kSettingsZerosInMonths;
  static constexpr int kToggleCount = kSettingsListArchives - kFirstToggle + 1;
  bool& Toggle(int control) { return toggles_[control - kFirstToggle]; }
  bool Toggle(int control) const { return toggles_[control - kFirstToggle]; }
  bool ListEnabled() const { return Toggle(kSettingsListArchives); }

  // OK's work: every option from the controls into Settings, then the save.
  DialogStep Apply();

  Settings& settings_;
  std::vector<Item> items_;
  size_t selection_ = kNoSelection;
  int32_t columns_ = 8;  // the checked column boxes always form a leading run of this length
  bool toggles_[kToggleCount] = {};
};

// One line per library the module uses: its name, the version it runs with and where it comes
// from.
std::string LibraryCredits();

// Shows the settings dialog through the dialog seam. 0 when it was shown (whether it ended with
// OK or Cancel), -1 when it could not be shown.
int ConfigurePacker(Settings& settings, void* parent, void* module_instance);

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_SETTINGS_DIALOG_H_
