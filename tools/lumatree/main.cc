// lumatree: a command-line host for the lumatree packer module. It loads the module at run time
// and calls only its exports, as a file manager does; see commands.cc for what it offers.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "interrupt.h"
#include "outcome.h"
#include "version.h"

namespace lumatree::cli {
namespace {

// Every option any command knows, so that the parser can tell values from the command name.
std::vector<const OptionDef*> AllOptions() {
  std::vector<const OptionDef*> all;
  for (const OptionDef& option : GlobalOptions()) all.push_back(&option);
  for (const CommandDef* command : Commands()) {
    for (const OptionDef& option : command->options) all.push_back(&option);
  }
  return all;
}

bool Accepts(const CommandDef& command, const OptionDef* option) {
  for (const OptionDef& own : GlobalOptions()) {
    if (&own == option) return true;
  }
  for (const OptionDef& own : command.options) {
    if (&own == option || own.long_name == option->long_name) return true;
  }
  return false;
}

Outcome PrintHelp(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return Outcome::Ok();
}

Outcome Dispatch(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  if (Outcome parse = ParseArgs(args, AllOptions(), &parsed); !parse.ok()) return parse;
  bool wants_help = false;
  bool wants_version = false;
  for (const auto& [option, value] : parsed.options) {
    if (option->long_name == kHelpOption) wants_help = true;
    if (option->long_name == kVersionOption) wants_version = true;
  }
  if (wants_version && !wants_help) {
    if (!parsed.words.empty()) return Outcome::Usage("--version takes no command");
    return PrintVersion(Invocation({}, std::move(parsed.options)));
  }

  if (parsed.words.empty()) {
    if (wants_help) return PrintHelp(GeneralHelp());
    return Outcome::Usage("no command given");
  }
  const std::string& name = parsed.words[0];
  if (name == "help") {
    if (parsed.words.size() == 1) return PrintHelp(GeneralHelp());
    const CommandDef* command = FindCommand(parsed.words[1]);
    if (command == nullptr) return Outcome::Usage("unknown command '" + parsed.words[1] + "'");
    return PrintHelp(CommandHelp(*command));
  }
  const CommandDef* command = FindCommand(name);
  if (command == nullptr) return Outcome::Usage("unknown command '" + name + "'");
  if (wants_help) return PrintHelp(CommandHelp(*command));
  for (const auto& [option, value] : parsed.options) {
    if (!Accepts(*command, option)) {
      return Outcome::Usage(name + " does not take --" + std::string(option->long_name));
    }
  }

  std::vector<std::string> operands(parsed.words.begin() + 1, parsed.words.end());
  return command->run(Invocation(std::move(operands), std::move(parsed.options)));
}

}  // namespace
}  // namespace lumatree::cli

int main(int argc, char** argv) {
  using namespace lumatree::cli;
  // Names are bytes in the user's character set, numbers and the system's messages are the
  // user's. On Linux only the categories the program uses: each one is a few files opened and
  // mapped at every start, and the others (collation, time and money formats, paper, ...) go
  // unused. Windows' C run-time has no category of messages, nor files to read.
#if defined(_WIN32)
  std::setlocale(LC_ALL, "");
#else
  for (const int category : {LC_CTYPE, LC_NUMERIC, LC_MESSAGES}) std::setlocale(category, "");
#endif
  InstallInterruptHandler();

  const Outcome outcome = Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  if (std::fflush(stdout) != 0 && outcome.ok()) {
    std::fputs("lumatree: cannot write to standard output\n", stderr);
    return kExitFailure;
  }
  if (!outcome.message().empty()) {
    std::string line = "lumatree: " + outcome.message();
    if (outcome.exit_status() == kExitUsage) line += " (see lumatree --help)";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return outcome.exit_status();
}
