// The module's own dialogs: the list-this-archive question and the settings dialog. Both go through
// one object, so that tests replace a single call and keep the rest; the default shows them with
// the system's front ends (settings/posix/, settings/win32/).
//
// Hosts call the module from several threads at once: every call here may come from any thread,
// and the front ends serialise themselves where the system they draw on needs that.
#ifndef LUMATREE_SETTINGS_DIALOG_SEAM_H_
#define LUMATREE_SETTINGS_DIALOG_SEAM_H_

#include <string_view>

#include "settings/settings_dialog_model.h"

namespace lumatree {

class DialogSeam {
 public:
  virtual ~DialogSeam() = default;

  // Asks whether to list the contents of the archive `name`: 0 yes, 1 no, 2 yes for all of this
  // type, 3 no for all of this type (ListAnswer); -1 when the question cannot be shown (POSIX: no
  // terminal and no host forms). question is the text above the name (the Windows dialog has it
  // in its resources).
  virtual int AskListArchive(std::string_view question, std::string_view name);
  // Shows the settings dialog modally and drives model until it closes. parent is the owner
  // window and module_instance the module whose resources hold the dialog (Windows; POSIX shows it
  // inside the host or on the controlling terminal and ignores both). Returns 0 once the dialog
  // has been shown and closed, -1 when it cannot be shown (POSIX: no terminal and no host forms).
  virtual int ShowSettingsDialog(SettingsDialogModel& model, void* parent, void* module_instance);
};

// The dialog seam in force. Never null.
DialogSeam& Dialogs();
// Installs a replacement (tests); null restores the default. The caller keeps ownership.
void SetDialogs(DialogSeam* seam);

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_DIALOG_SEAM_H_
