// The dialog functions a Linux file manager lends the module (platform::SetHostDialogs): which are
// installed, and message boxes through them. The seam's message boxes come here while they are
// installed; the module's own forms use them through settings/posix/host_forms.h.
#ifndef LUMATREE_PLATFORM_POSIX_HOST_DIALOGS_H_
#define LUMATREE_PLATFORM_POSIX_HOST_DIALOGS_H_

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace lumatree::platform {

// A copy of the installed functions, or nothing when there are none (or not enough for message
// boxes).
std::optional<HostDialogs> InstalledHostDialogs();
// Whether the installed functions can also show forms.
bool HostShowsForms(const HostDialogs& host);

// As SystemSeam::MessageBox: the same answers; a box closed some other way answers as its way out.
int HostMessageBox(const HostDialogs& host, std::string_view text, std::string_view caption,
                   unsigned flags);

}  // namespace lumatree::platform

#endif  // LUMATREE_PLATFORM_POSIX_HOST_DIALOGS_H_
