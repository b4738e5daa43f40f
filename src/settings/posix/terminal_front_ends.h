// The module's two dialogs on the controlling terminal, for when the host lent no forms: the
// list-this-archive question and the settings dialog. Each holds the terminal for itself while it
// is up (terminal::DialogMutex).
#ifndef LUMATREE_SETTINGS_POSIX_TERMINAL_FRONT_ENDS_H_
#define LUMATREE_SETTINGS_POSIX_TERMINAL_FRONT_ENDS_H_

#include <string_view>

#include "settings/settings_dialog_model.h"

namespace lumatree {

// Each as the DialogSeam member of the same name: the same answers, the same -1 when there is no
// terminal to show it on.
int AskListArchiveOnTerminal(std::string_view question, std::string_view name);
int ShowSettingsDialogOnTerminal(SettingsDialogModel& model);

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_POSIX_TERMINAL_FRONT_ENDS_H_
