/*
 * Turns the argument words into operands and option/value pairs in one left-to-right pass, then
 * answers lookups on the options. Each word is classified, its option is found in the caller's
 * list by long or short name, and its value comes from the same word or the next one. Parsing
 * stops at the first error, leaving in the result what was read before it.
 */
#include "command_line.h"

namespace lumatree::cli {
namespace {

const OptionDef* FindLong(std::span<const OptionDef* const> known, std::string_view name) {
  for (const OptionDef* option : known) {
    if (option->long_name == name) return option;
  }
  return nullptr;
}

const OptionDef* FindShort(std::span<const OptionDef* const> known, char name) {
  for (const OptionDef* option : known) {
    // Zero marks an option without a short form, so it must not match any character.
    if (option->short_name != 0 && option->short_name == name) return option;
  }
  return nullptr;
}

}  // namespace

Outcome ParseArgs(std::span<const std::string> args, std::span<const OptionDef* const> known,
                  ParsedArgs* parsed) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed->words.push_back(arg);  // "-" alone is an operand too
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }

    const OptionDef* option;
    std::optional<std::string> attached;  // a value written into the same word
    std::string shown;                    // the option as the user wrote it, for messages
    if (arg[1] == '-') {
      const std::string_view body = std::string_view(arg).substr(2);
      const size_t equals = body.find('=');
      shown = "--" + std::string(body.substr(0, equals));
      option = FindLong(known, body.substr(0, equals));
      if (option != nullptr && equals != std::string_view::npos) {
        if (!option->takes_value()) return Outcome::Usage(shown + " takes no value");
        attached = std::string(body.substr(equals + 1));
      }
    } else {
      shown = arg.substr(0, 2);
      option = FindShort(known, arg[1]);
      if (option != nullptr && arg.size() > 2) {
        // Short flags cannot be bundled: with a flag h, "-hx" is rejected as a whole.
        if (!option->takes_value()) return Outcome::Usage("unknown option " + arg);
        attached = arg.substr(2);
      }
    }
    if (option == nullptr) return Outcome::Usage("unknown option " + shown);

    std::string value;
    // An attached value counts even when empty: "--name=" stores "" and leaves the next word
    // alone.
    if (attached) {
      value = *attached;
    } else if (option->takes_value()) {
      if (i + 1 == args.size()) return Outcome::Usage(shown + " needs a value");
      // The next word is taken whatever it looks like, even "--" or one starting with '-';
      // advancing i keeps it from being parsed again.
      value = args[++i];
    }
    parsed->options.emplace_back(option, std::move(value));
  }
  return Outcome::Ok();
}

std::optional<std::string> Invocation::Value(std::string_view long_name) const {
  std::optional<std::string> value;
  for (const auto& [option, given] : options_) {
    if (option->long_name == long_name) value = given;
  }
  return value;
}

}  // namespace lumatree::cli
