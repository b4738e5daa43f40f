// The table of subcommands. A command is one CommandDef, defined in its own file
// (list_command.cc, extract_command.cc, ...) and named once in the table in commands.cc; nothing
// else has to change to add one.
#ifndef LUMATREE_TOOLS_LUMATREE_COMMANDS_H_
#define LUMATREE_TOOLS_LUMATREE_COMMANDS_H_

#include <span>
#include <string_view>

#include "command_line.h"
#include "outcome.h"

namespace lumatree::cli {

struct CommandDef {
  std::string_view name;
  std::string_view operands;     // "LIST [ENTRY...]", for the usage line
  std::string_view summary;      // one line for the command overview
  std::string_view description;  // a paragraph for "lumatree help COMMAND"
  std::span<const OptionDef> options;
  Outcome (*run)(const Invocation& invocation);
};

// Options that every command takes.
inline constexpr std::string_view kModuleOption = "module";
inline constexpr std::string_view kHelpOption = "help";
inline constexpr std::string_view kVersionOption = "version";
std::span<const OptionDef> GlobalOptions();

std::span<const CommandDef* const> Commands();
const CommandDef* FindCommand(std::string_view name);

// The command overview, or one command's usage, as printed by --help.
std::string GeneralHelp();
std::string CommandHelp(const CommandDef& command);

// The commands, each defined in its own file.
extern const CommandDef kPackCommand;
extern const CommandDef kListCommand;
extern const CommandDef kExtractCommand;
extern const CommandDef kDeleteCommand;
extern const CommandDef kConfigureCommand;
extern const CommandDef kFindCommand;
extern const CommandDef kDuplicatesCommand;
extern const CommandDef kInfoCommand;
extern const CommandDef kInstallDoublecmdCommand;

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_COMMANDS_H_
