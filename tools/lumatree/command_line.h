// Splitting argv into a command, its operands and options.
//
// Options may stand before or after the command name and between operands; "--" ends them. A
// long option takes its value as "--name VALUE" or "--name=VALUE", a short one as "-d VALUE" or
// "-dVALUE". The parser knows every option of every command, so that a value is never mistaken
// for the command name ("lumatree -d out extract x.lst"); which command accepts which option is
// checked afterwards, by the dispatcher.
#ifndef LUMATREE_TOOLS_LUMATREE_COMMAND_LINE_H_
#define LUMATREE_TOOLS_LUMATREE_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outcome.h"

namespace lumatree::cli {

struct OptionDef {
  std::string_view long_name;   // without the dashes: "module"
  char short_name;              // 0 when there is none
  std::string_view value_name;  // "PATH"; empty for a flag
  std::string_view help;

  bool takes_value() const { return !value_name.empty(); }
};

struct ParsedArgs {
  // Words that are not options, in order: the command name first, then its operands.
  std::vector<std::string> words;
  // Options in the order given, each with its value ("" for a flag).
  std::vector<std::pair<const OptionDef*, std::string>> options;
};

// Parses args against the options in known. Fails (a usage outcome) on an unknown option or a
// missing value.
Outcome ParseArgs(std::span<const std::string> args, std::span<const OptionDef* const> known,
                  ParsedArgs* parsed);

// What a command gets: its operands and the options given, looked up by long name.
class Invocation {
 public:
  Invocation(std::vector<std::string> operands,
             std::vector<std::pair<const OptionDef*, std::string>> options)
      : operands_(std::move(operands)), options_(std::move(options)) {}

  const std::vector<std::string>& operands() const { return operands_; }
  bool Has(std::string_view long_name) const { return Value(long_name).has_value(); }
  // The value of the last occurrence of the option, or nothing when it was not given.
  std::optional<std::string> Value(std::string_view long_name) const;

 private:
  std::vector<std::string> operands_;
  std::vector<std::pair<const OptionDef*, std::string>> options_;
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_COMMAND_LINE_H_
