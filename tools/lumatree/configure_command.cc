// lumatree configure: the module's settings dialog, shown through the module's own ConfigurePacker
// export, as a file manager shows it when the user asks for the plug-in's options: on the terminal
// on Linux, as a window of its own on Windows.

#include "commands.h"
#include "interrupt.h"
#include "packer_module.h"
#include "terminal_prompt.h"

namespace lumatree::cli {
namespace {

Outcome RunConfigure(const Invocation& invocation) {
  if (!invocation.operands().empty()) return Outcome::Usage("configure takes no operands");
#ifndef _WIN32
  // The module draws its dialog on the controlling terminal, whatever standard input and output
  // are.
  if (!HaveTerminal()) return Outcome::Failure("configure needs a terminal");
#endif

  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  if (Outcome found = module->Require({"ConfigurePacker"}); !found.ok()) return found;

  // No parent window and no instance handle of our own to pass: the module finds its settings
  // beside itself, and on Windows its dialog in its own resources.
  const int shown = module->ConfigurePacker(nullptr, nullptr);
  // Ctrl-C ends the dialog as Cancel; the module passes the interrupt on once the terminal is
  // restored.
  if (Interrupted()) return Outcome::Cancelled();
  if (shown != 0)
    return Outcome::Failure("the module " + module->path() + " could not show its settings dialog");
  return Outcome::Ok();
}

}  // namespace

const CommandDef kConfigureCommand = {
    "configure",
    "",
    "change the module's settings in its dialog",
    "Shows the module's settings dialog as a file manager shows it (on Linux on the\n"
    "terminal): the archive extensions with their list modes (always, ask, never), the\n"
    "columns of a list line, leading zeros, list only directories and list archives. OK\n"
    "saves the settings to Lumatree.ini beside the module; Cancel leaves the file as it was.\n"
    "\n"
    "Terminal keys: Tab, Shift-Tab and the arrows move; Space toggles a box or presses a\n"
    "button, and cycles the list mode of the extension under the cursor (as does m); i shows\n"
    "where the settings file is and what the module uses; Enter or o is OK; Esc or q is\n"
    "Cancel. On Linux it needs a terminal.",
    {},
    RunConfigure,
};

}  // namespace lumatree::cli
