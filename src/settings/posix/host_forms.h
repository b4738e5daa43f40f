// The module's two dialogs inside a Linux file manager, through the dialog functions it lends the
// module (platform::SetHostDialogs): the list-this-archive question and the settings dialog.
//
// They are forms of our own in the Lazarus form text format, laid out as the Windows dialogs 102
// and 101 are; the host builds them and reports clicks to a dialog procedure, which drives the same
// models as the terminal front ends.
#ifndef LUMATREE_SETTINGS_POSIX_HOST_FORMS_H_
#define LUMATREE_SETTINGS_POSIX_HOST_FORMS_H_

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "settings/settings_dialog_model.h"

namespace lumatree {

// Each as the DialogSeam member of the same name: the same answers, the same -1 when the form
// cannot be shown. host must be able to show forms (platform::HostShowsForms).
int HostAskListArchive(const platform::HostDialogs& host, std::string_view question,
                       std::string_view name);
int HostSettingsDialog(const platform::HostDialogs& host, SettingsDialogModel& model);

// The form descriptions the two dialogs are built from.
std::string ListQuestionForm(std::string_view question);
std::string SettingsDialogForm(const SettingsDialogModel& model);

// A string literal of the form format for text: printable ASCII in quotes, every other character
// as #code (its Unicode code point; a byte that is not UTF-8 becomes '?').
std::string FormString(std::string_view text);

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_POSIX_HOST_FORMS_H_
