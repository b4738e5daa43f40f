// The dialog functions a Linux file manager lends the module, kept for every thread to read, and
// message boxes shown through them.
#include "platform/posix/host_dialogs.h"

#include <mutex>
#include <string>

namespace lumatree::platform {
namespace {

// The functions the host lent; every thread reads a copy.
std::mutex g_host_dialogs_mutex;
std::optional<HostDialogs> g_host_dialogs;

}  // namespace

void SetHostDialogs(const HostDialogs* dialogs) {
  std::lock_guard<std::mutex> lock(g_host_dialogs_mutex);
  if (dialogs != nullptr && dialogs->message_box != nullptr) {
    g_host_dialogs = *dialogs;
  } else {
    g_host_dialogs.reset();
  }
}

std::optional<HostDialogs> InstalledHostDialogs() {
  std::lock_guard<std::mutex> lock(g_host_dialogs_mutex);
  return g_host_dialogs;
}

bool HostShowsForms(const HostDialogs& host) {
  return host.dialog_box_lfm != nullptr && host.send_dlg_msg != nullptr;
}

int HostMessageBox(const HostDialogs& host, std::string_view text, std::string_view caption,
                   unsigned flags) {
  std::string text_z(text);
  std::string caption_z(caption);
  const int answer = host.message_box(text_z.data(), caption_z.data(), static_cast<long>(flags));
  switch (answer) {
    case kIdOk:
    case kIdCancel:
    case kIdYes:
    case kIdNo:
      return answer;
    default:
      // Closed some other way: as if the way out had been taken.
      return (flags & 0xF) == kMbOk ? kIdOk : (flags & 0xF) == kMbYesNo ? kIdNo : kIdCancel;
  }
}

}  // namespace lumatree::platform
