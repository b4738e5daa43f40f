// lumatree configure: the module's settings dialog, shown on the terminal through the module's own
// ConfigurePacker export, as a file manager shows it when the user asks for the plug-in's options.

#include "commands.h"
#include "interrupt.h"
#include "packer_module.h"
#include "terminal_prompt.h"

namespace lumatree::cli {
namespace {

Outcome RunConfigure(const Invocation& invocation) {
  if (!invocation.operands().empty()) return Outcome::Usage("configure takes no operands");
  // The module draws its dialog on the controlling terminal, whatever standard input and output
  // are.
  if (!HaveTerminal()) return Outcome::Failure("configure needs a terminal");

  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  if (Outcome found = module->Require({"ConfigurePacker"}); !found.ok()) return found;

  // No parent window and no instance handle of our own to pass: the module finds its settings
  // beside itself.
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
    "change the module's settings in a dialog on the terminal",
    "Shows the module's settings dialog on the terminal, as a file manager shows it: the\n"
    "archive extensions with their list modes (always, ask, never), the columns of a list\n"
    "line, leading zeros, list only directories and list archives. OK saves the settings to\n"
    "Lumatree.ini beside the module; Cancel leaves the file as it was.\n"
    "\n"
    "Keys: Tab, Shift-Tab and the arrows move; Space toggles a box or presses a button, and\n"
    "cycles the list mode of the extension under the cursor (as does m); i shows where the\n"
    "settings file is and what the module uses; Enter or o is OK; Esc or q is Cancel.\n"
    "Needs a terminal.",
    {},
    RunConfigure,
};

}  // namespace lumatree::cli
