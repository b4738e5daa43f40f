// The module's dialogs on POSIX: inside the host when it lent us dialog functions that show forms,
// else on the controlling terminal.
#include <optional>

#include "platform/posix/host_dialogs.h"
#include "settings/dialog_seam.h"
#include "settings/posix/host_forms.h"
#include "settings/posix/terminal_front_ends.h"

namespace lumatree {
namespace {

// The host's dialog functions, when they can show the module's forms.
std::optional<platform::HostDialogs> HostForms() {
  std::optional<platform::HostDialogs> host = platform::InstalledHostDialogs();
  if (host && !platform::HostShowsForms(*host)) host.reset();
  return host;
}

}  // namespace

int DialogSeam::AskListArchive(std::string_view question, std::string_view name) {
  if (const std::optional<platform::HostDialogs> host = HostForms()) {
    return HostAskListArchive(*host, question, name);
  }
  return AskListArchiveOnTerminal(question, name);
}

int DialogSeam::ShowSettingsDialog(SettingsDialogModel& model, void*, void*) {
  if (const std::optional<platform::HostDialogs> host = HostForms()) {
    return HostSettingsDialog(*host, model);
  }
  return ShowSettingsDialogOnTerminal(model);
}

}  // namespace lumatree
