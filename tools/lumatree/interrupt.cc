#include "interrupt.h"

#include <signal.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace lumatree::cli {
namespace {

volatile sig_atomic_t interrupted = 0;

#if !defined(_WIN32)
void OnInterrupt(int) {
  interrupted = 1;
}
#else
// Console control events arrive on a thread of their own. The first Ctrl-C (or Ctrl-Break) is
// taken; the handler then steps aside, so a second one ends the process at once.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupted != 0) return FALSE;
  interrupted = 1;
  return TRUE;
}
#endif

}  // namespace

void InstallInterruptHandler() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: the module's own reads and writes must not fail with EINTR because of our signal;
  // it learns of the cancel through the progress callback. Waits of our own (the terminal prompt)
  // use poll(), which is interrupted all the same.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
#endif
}

bool Interrupted() {
  return interrupted != 0;
}

}  // namespace lumatree::cli
