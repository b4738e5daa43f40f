// Ctrl-C. The first SIGINT only raises a flag: the progress callback then answers "cancel", the
// module stops cleanly (removing a half-copied file) and the command ends with status 130. The
// handler is reset as it runs, so a second Ctrl-C ends the process at once.
#ifndef LUMATREE_TOOLS_LUMATREE_INTERRUPT_H_
#define LUMATREE_TOOLS_LUMATREE_INTERRUPT_H_

namespace lumatree::cli {

void InstallInterruptHandler();
// True once Ctrl-C has been pressed. Async-signal-safe to read.
bool Interrupted();

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_INTERRUPT_H_
