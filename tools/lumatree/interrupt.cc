#include "interrupt.h"

#include <signal.h>

namespace lumatree::cli {
namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: the module's own reads and writes must not fail with EINTR because of our signal;
  // it learns of the cancel through the progress callback. Waits of our own (the terminal prompt)
  // use poll(), which is interrupted all the same.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() {
  return interrupted != 0;
}

}  // namespace lumatree::cli
