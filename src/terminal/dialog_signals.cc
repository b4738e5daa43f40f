// The signals a dialog holds back while it has the terminal, and raising them once it is restored.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "terminal/terminal.h"

namespace lumatree::terminal {
namespace {

// The write end of the pipe through which the handlers below report signals to the dialog's loop.
// A handler can do nothing else safely, and the pipe also wakes the loop when the signal went to
// another thread of the host.
int g_dialog_signal_fd = -1;

void OnDialogSignal(int number) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  if (g_dialog_signal_fd >= 0) {
    const ssize_t ignored = ::write(g_dialog_signal_fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

}  // namespace

bool EndsTheDialog(int number) {
  return number == SIGINT || number == SIGTERM || number == SIGHUP || number == SIGQUIT;
}

DialogSignals::DialogSignals() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  g_dialog_signal_fd = pipe_[1];
  for (size_t i = 0; i < kCount; ++i) {
    struct sigaction action = {};
    action.sa_handler = OnDialogSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(kSignals[i], nullptr, &saved_[i]) != 0) continue;
    if (saved_[i].sa_handler == SIG_IGN) continue;
    installed_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

DialogSignals::~DialogSignals() {
  std::vector<int> ignored;
  Restore(&ignored);
}

int DialogSignals::Take() {
  unsigned char byte;
  if (pipe_[0] >= 0 && ::read(pipe_[0], &byte, 1) == 1) return byte;
  return 0;
}

void DialogSignals::Restore(std::vector<int>* late) {
  for (size_t i = 0; i < kCount; ++i) {
    if (installed_[i]) sigaction(kSignals[i], &saved_[i], nullptr);
    installed_[i] = false;
  }
  if (pipe_[0] < 0) return;
  for (int number = Take(); number != 0; number = Take()) late->push_back(number);
  g_dialog_signal_fd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
  pipe_[0] = pipe_[1] = -1;
}

void PassOn(std::vector<int> signals) {
  std::stable_partition(signals.begin(), signals.end(),
                        [](int number) { return !EndsTheDialog(number); });
  std::vector<int> raised;
  for (int number : signals) {
    if (std::find(raised.begin(), raised.end(), number) != raised.end()) continue;
    raised.push_back(number);
    ::raise(number);
  }
}

}  // namespace lumatree::terminal
