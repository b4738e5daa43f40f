// The dialogs shown inside a Linux file manager, through the dialog functions it lends the module
// (platform::SetHostDialogs). The seam's message box, question and settings dialog come here while
// the host's functions are installed.
//
// The question and the settings dialog are forms of our own in the Lazarus form text format, laid
// out as the Windows dialogs 102 and 101 are; the host builds them and reports clicks to a dialog
// procedure, which drives the same models as the terminal front ends.
#ifndef LUMATREE_PLATFORM_POSIX_HOST_DIALOGS_H_
#define LUMATREE_PLATFORM_POSIX_HOST_DIALOGS_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lumatree::platform {

// A copy of the installed functions, or nothing when there are none (or not enough for message
// boxes).
std::optional<HostDialogs> InstalledHostDialogs();
// Whether the installed functions can also show forms.
bool HostShowsForms(const HostDialogs& host);

// Each as the SystemSeam member of the same name: the same answers, the same -1 or 0 when the
// dialog cannot be shown.
int HostMessageBox(const HostDialogs& host, std::string_view text, std::string_view caption,
                   unsigned flags);
int HostAskListArchive(const HostDialogs& host, std::string_view question, std::string_view name);
int HostSettingsDialog(const HostDialogs& host, SettingsDialogModel& model);

// The form descriptions the two dialogs are built from.
std::string ListQuestionForm(std::string_view question);
std::string SettingsDialogForm(const SettingsDialogModel& model);

// A string literal of the form format for text: printable ASCII in quotes, every other character
// as #code (its Unicode code point; a byte that is not UTF-8 becomes '?').
std::string FormString(std::string_view text);

}  // namespace lumatree::platform

#endif  // LUMATREE_PLATFORM_POSIX_HOST_DIALOGS_H_
