// The dialog seam in force; the default's members are the system's (settings/posix/,
// settings/win32/).
#include "settings/dialog_seam.h"

namespace lumatree {
namespace {

DialogSeam* g_override = nullptr;

DialogSeam& DefaultDialogs() {
  static DialogSeam seam;
  return seam;
}

}  // namespace

DialogSeam& Dialogs() {
  return g_override != nullptr ? *g_override : DefaultDialogs();
}

void SetDialogs(DialogSeam* seam) {
  g_override = seam;
}

}  // namespace lumatree
