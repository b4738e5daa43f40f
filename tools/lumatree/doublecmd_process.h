// Whether Double Commander is running with the settings we are about to edit. It reads its
// settings file when it starts and writes all of it again when it exits, so an edit made while it
// runs is lost at its exit.
#ifndef LUMATREE_TOOLS_LUMATREE_DOUBLECMD_PROCESS_H_
#define LUMATREE_TOOLS_LUMATREE_DOUBLECMD_PROCESS_H_

#include <string>

namespace lumatree::cli {

// "process PID" for the first running Double Commander that may write its settings into
// config_dir when it exits; "" when there is none.
//
// Linux: a process whose name (/proc/PID/comm) is "doublecmd", run by the current user, or by any
// user when we are root: root edits other users' settings (sudo with --config-dir), and the file
// manager of the user who owns them would write over the edit; another user's file manager cannot
// write a file of ours unless we are root. One started with --config-dir naming another folder
// writes there and does not count; one started without it writes its default folder, which it
// works out from its own environment, and counts whatever folder we edit.
// Windows: any process doublecmd.exe.
std::string RunningDoubleCommander(const std::string& config_dir);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_DOUBLECMD_PROCESS_H_
