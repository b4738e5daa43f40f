/*
 * Holds the table of subcommands and builds the help texts from it. Lookup and the command
 * overview both walk kCommands, while a single command's help is built from its CommandDef alone.
 * Both help texts end with the options of kGlobalOptions, laid out by the same helpers: LabelWidth
 * measures the labels, then AppendOptions pads them to that column.
 */
#include "commands.h"

#include <algorithm>
#include <string>

namespace lumatree::cli {
namespace {

constexpr OptionDef kGlobalOptions[] = {
    {kModuleOption, 0, "PATH",
     "the packer module to load (default: lumatree.wcx beside the program, or in ../lib/lumatree)"},
    {kHelpOption, 'h', "", "show this help, or a command's with COMMAND --help"},
    {kVersionOption, 0, "", "print the versions of lumatree, its module and their libraries"},
};

// The order here is the order in which GeneralHelp lists the commands. Only addresses are stored,
// so the table is a compile-time constant although the definitions live in other files.
constexpr const CommandDef* kCommands[] = {
    &kPackCommand,       &kListCommand,      &kExtractCommand,
    &kDeleteCommand,     &kConfigureCommand, &kFindCommand,
    &kDuplicatesCommand, &kInfoCommand,      &kInstallDoublecmdCommand,
};

// Without a short name, four spaces stand where "-h, " would, so that the long names line up: "-h,
// --help" above "    --version".
std::string OptionLabel(const OptionDef& option) {
  std::string label = option.short_name != 0 ? std::string("-") + option.short_name + ", " : "    ";
  label += "--" + std::string(option.long_name);
  if (option.takes_value()) label += " " + std::string(option.value_name);
  return label;
}

// Help texts line up on the longest label they show.
size_t LabelWidth(std::span<const OptionDef> options, size_t width = 22) {
  // The 2 is the gap between label and help text. "    --module PATH" has 17 characters and needs
  // 19, so the default width of 22 still holds.
  for (const OptionDef& option : options) width = std::max(width, OptionLabel(option).size() + 2);
  return width;
}

void AppendOptions(std::span<const OptionDef> options, size_t width, std::string* out) {
  for (const OptionDef& option : options) {
    std::string label = OptionLabel(option);
    // Taking the larger of the two means resize never cuts a label: one too long for the column
    // still gets two spaces before its help text.
    label.resize(std::max(label.size() + 2, width), ' ');
    *out += "  " + label + std::string(option.help) + "\n";
  }
}

}  // namespace

// The span points into a static array, so pointers to its options, as ParsedArgs keeps them, stay
// valid for the whole run.
std::span<const OptionDef> GlobalOptions() {
  return kGlobalOptions;
}

std::span<const CommandDef* const> Commands() {
  return kCommands;
}

// Takes the full name only, with no abbreviations; nullptr means that the table has no such
// command.
const CommandDef* FindCommand(std::string_view name) {
  for (const CommandDef* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

std::string GeneralHelp() {
  std::string out =
      "usage: lumatree [--module PATH] COMMAND [OPTIONS] [ARGS]\n"
      "       lumatree [--module PATH] --version\n"
      "\n"
      "Works with list files (plain-text catalogues of files) through the lumatree packer\n"
      "module, calling it exactly as a file manager does; find, duplicates and info read list\n"
      "files themselves, the way the module reads them.\n"
      "\nCommands:\n";
  for (const CommandDef* command : kCommands) {
    std::string label = std::string(command->name) + " " + std::string(command->operands);
    // Summaries start 32 characters after the indent. A label of more than 30 characters pushes
    // its own summary to the right instead of being cut.
    label.resize(std::max<size_t>(label.size() + 2, 32), ' ');
    out += "  " + label + std::string(command->summary) + "\n";
  }
  // Written by hand because help has no entry in kCommands; its spaces must match the 32-character
  // column above.
  out += "  help [COMMAND]                  show this help, or a command's\n";
  out += "\nOptions for every command:\n";
  AppendOptions(kGlobalOptions, LabelWidth(kGlobalOptions), &out);
  out +=
      "\nExit status: 0 on success, 1 on failure, 2 on a usage error, 130 when cancelled\n"
      "(Ctrl-C; press it twice to stop at once).\n";
  return out;
}

std::string CommandHelp(const CommandDef& command) {
  std::string out = "usage: lumatree " + std::string(command.name);
  if (!command.options.empty()) out += " [OPTIONS]";
  if (!command.operands.empty()) out += " " + std::string(command.operands);
  out += "\n\n" + std::string(command.description) + "\n";
  // The width found for the command's own options is the starting minimum for the global ones, so
  // both lists below share one column.
  const size_t width = LabelWidth(kGlobalOptions, LabelWidth(command.options));
  if (!command.options.empty()) {
    out += "\nOptions:\n";
    AppendOptions(command.options, width, &out);
  }
  out += "\nOptions for every command:\n";
  AppendOptions(kGlobalOptions, width, &out);
  return out;
}

}  // namespace lumatree::cli
