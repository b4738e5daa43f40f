// The man page (tools/lumatree/lumatree.1) against the program it describes: the command table
// and the help texts built from it. A command added, renamed or given a new option fails here
// until the page says so, and so does an option the page still shows after it has gone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"

namespace lumatree::cli {
namespace {

constexpr char kPagePath[] = LUMATREE_SOURCE_DIR "/tools/lumatree/lumatree.1";
constexpr std::string_view kUsagePrefix = "usage: ";

// The text a line of roff prints, without its font changes: what is compared with the help.
// The escapes are those the page uses; any other stays as written, and shows in a failure.
std::string Plain(std::string_view roff) {
  static const std::map<std::string, std::string, std::less<>> kGlyphs = {
      {"aq", "'"}, {"dq", "\""}, {"lq", "\""}, {"rq", "\""}, {"ti", "~"}, {"ha", "^"}};
  std::string out;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\' || i + 1 == roff.size()) {
      out += roff[i];
      continue;
    }
    const char escape = roff[++i];
    if (escape == '-' || escape == 'e' || escape == '\\') {
      out += escape == '-' ? '-' : '\\';
    } else if (escape == '&' || escape == '%') {
      // zero-width
    } else if (escape == 'f') {  // \fB, \f(CW, \f[BI]
      if (i + 1 < roff.size() && roff[i + 1] == '(') {
        i += 3;
      } else if (i + 1 < roff.size() && roff[i + 1] == '[') {
        i = roff.find(']', i);
      } else {
        i += 1;
      }
    } else if (escape == '(' && i + 2 < roff.size()) {
      const std::string name(roff.substr(i + 1, 2));
      const auto glyph = kGlyphs.find(name);
      out += glyph != kGlyphs.end() ? glyph->second : "\\(" + name;
      i += 2;
    } else {
      out += '\\';
      out += escape;
    }
  }
  return out;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// A request's arguments as the text they print: ".BR foo ," is "foo ,".
std::string PlainArguments(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return "";
  std::string text = Plain(line.substr(space + 1));
  std::erase(text, '"');
  return text;
}

// One .SH or .SS of the page.
struct Part {
  std::string first_line;         // the first text line under its heading
  std::vector<std::string> tags;  // the tag line of each .TP, as text
  std::string text;               // all it prints, one line each
};

struct Page {
  std::map<std::string, Part> sections;  // by .SH heading
  std::map<std::string, Part> commands;  // the .SS under COMMANDS, by command name
};

std::string Heading(std::string_view line) {
  return Trimmed(PlainArguments(line));
}

Page ReadPage() {
  Page page;
  std::ifstream file(kPagePath);
  EXPECT_TRUE(file) << "cannot read " << kPagePath;
  Part* part = nullptr;
  std::string section;
  bool tag_next = false;
  bool first_next = false;
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with(".\\\"")) continue;
    if (line.starts_with(".SH ")) {
      section = Heading(line);
      part = &page.sections[section];
      first_next = true;
      continue;
    }
    if (line.starts_with(".SS ")) {
      part = section == "COMMANDS" ? &page.commands[Heading(line)] : &page.sections[section];
      first_next = true;
      continue;
    }
    if (part == nullptr) continue;
    const bool request = line.starts_with('.') || line.starts_with('\'');
    if (request && (line == ".TP" || line.starts_with(".TP "))) {
      tag_next = true;
      continue;
    }
    const std::string text = request ? PlainArguments(line) : Plain(line);
    if (tag_next) part->tags.push_back(text);
    if (first_next && !request) part->first_line = text;
    if (!request) first_next = false;
    tag_next = false;
    part->text += text + "\n";
  }
  return page;
}

// An option as the help labels it, without the padding: "-C, --directory SRCDIR".
std::string Label(const OptionDef& option) {
  std::string label;
  if (option.short_name != 0) label = std::string("-") + option.short_name + ", ";
  label += "--" + std::string(option.long_name);
  if (option.takes_value()) label += " " + std::string(option.value_name);
  return label;
}

// The long options a text names: "--case" in "unless --case is given".
std::vector<std::string> LongOptionsIn(const std::string& text) {
  static const std::regex kOption("(^|[^-\\w])--([a-z][a-z-]*[a-z])");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[2]);
  }
  return names;
}

bool Has(std::span<const OptionDef> options, std::string_view long_name) {
  for (const OptionDef& option : options) {
    if (option.long_name == long_name) return true;
  }
  return false;
}

bool AnyCommandHas(std::string_view long_name) {
  if (Has(GlobalOptions(), long_name)) return true;
  for (const CommandDef* command : Commands()) {
    if (Has(command->options, long_name)) return true;
  }
  return false;
}

// "lumatree help" is no command of the table: its usage is a line of the overview.
std::string HelpCommandUsage() {
  std::istringstream overview(GeneralHelp());
  std::string line;
  while (std::getline(overview, line)) {
    if (line.starts_with("  help ")) return "lumatree " + line.substr(2, line.find("  ", 2) - 2);
  }
  ADD_FAILURE() << "the overview has no line for help";
  return "";
}

const Page& ThePage() {
  static const Page page = ReadPage();
  return page;
}

// The first line of a help text, without "usage: " and the blank that an empty list of operands
// leaves: "lumatree configure".
std::string UsageLine(const std::string& help) {
  return Trimmed(help.substr(kUsagePrefix.size(), help.find('\n') - kUsagePrefix.size()));
}

TEST(ManPageTest, EveryCommandHasItsSectionWithTheUsageLineTheHelpPrints) {
  std::map<std::string, std::string> usages = {{"help", HelpCommandUsage()}};
  for (const CommandDef* command : Commands()) {
    usages[std::string(command->name)] = UsageLine(CommandHelp(*command));
  }
  for (const auto& [name, usage] : usages) {
    SCOPED_TRACE(name);
    const auto part = ThePage().commands.find(name);
    if (part == ThePage().commands.end()) {
      ADD_FAILURE() << "COMMANDS has no .SS " << name;
      continue;
    }
    EXPECT_EQ(Trimmed(part->second.first_line), usage);
  }
  for (const auto& [name, part] : ThePage().commands) {
    EXPECT_TRUE(usages.contains(name))
        << "COMMANDS has a .SS for " << name << ", which is no command of the program";
  }
}

TEST(ManPageTest, EveryOptionIsDocumentedOnceWithItsValueWhereItBelongs) {
  struct Place {
    std::string name;
    const Part* part;
    std::span<const OptionDef> options;
  };
  std::vector<Place> places;
  const auto global = ThePage().sections.find("GLOBAL OPTIONS");
  ASSERT_NE(global, ThePage().sections.end()) << "the page has no GLOBAL OPTIONS";
  places.push_back({"GLOBAL OPTIONS", &global->second, GlobalOptions()});
  for (const CommandDef* command : Commands()) {
    const auto part = ThePage().commands.find(std::string(command->name));
    if (part != ThePage().commands.end()) {
      places.push_back({std::string(command->name), &part->second, command->options});
    }
  }
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    std::multiset<std::string> tags(place.part->tags.begin(), place.part->tags.end());
    std::set<std::string> labels;
    for (const OptionDef& option : place.options) {
      labels.insert(Label(option));
      EXPECT_EQ(tags.count(Label(option)), 1u) << "a .TP tagged " << Label(option);
    }
    for (const std::string& tag : place.part->tags) {
      if (tag.starts_with('-')) {
        EXPECT_TRUE(labels.contains(tag))
            << "the page documents " << tag << ", which " << place.name
            << " does not have (not with that value, at least)";
      }
    }
  }
}

TEST(ManPageTest, TheTextNamesNoOptionThatIsNotThere) {
  // In a command's section, its own options and the global ones; elsewhere, any command's.
  for (const CommandDef* command : Commands()) {
    const auto part = ThePage().commands.find(std::string(command->name));
    if (part == ThePage().commands.end()) continue;
    for (const std::string& name : LongOptionsIn(part->second.text)) {
      EXPECT_TRUE(Has(command->options, name) || Has(GlobalOptions(), name))
          << "the section of " << command->name << " names --" << name << ", which it lacks";
    }
  }
  for (const auto& [section, part] : ThePage().sections) {
    for (const std::string& name : LongOptionsIn(part.text)) {
      EXPECT_TRUE(AnyCommandHas(name))
          << section << " names --" << name << ", which no command has";
    }
  }
}

TEST(ManPageTest, SynopsisHasTheUsageLineOfTheOverview) {
  const std::string usage = UsageLine(GeneralHelp());
  const auto synopsis = ThePage().sections.find("SYNOPSIS");
  ASSERT_NE(synopsis, ThePage().sections.end());
  EXPECT_NE(("\n" + synopsis->second.text).find("\n" + usage + "\n"), std::string::npos)
      << "SYNOPSIS lacks the line " << usage << "\nit has:\n"
      << synopsis->second.text;
}

TEST(ManPageTest, ExitStatusesAreThoseTheOverviewNames) {
  const std::string overview = GeneralHelp();
  const size_t start = overview.find("Exit status:");
  ASSERT_NE(start, std::string::npos);
  std::set<std::string> named;
  static const std::regex kNumber("\\b[0-9]+\\b");
  const std::string paragraph = overview.substr(start);
  for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), kNumber);
       it != std::sregex_iterator(); ++it) {
    named.insert(it->str());
  }
  const auto section = ThePage().sections.find("EXIT STATUS");
  ASSERT_NE(section, ThePage().sections.end());
  const std::set<std::string> documented(section->second.tags.begin(), section->second.tags.end());
  EXPECT_EQ(documented, named);
}

// The words of a shell command line, with its quotes taken out.
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (const char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

TEST(ManPageTest, ExamplesAreCommandLinesTheProgramTakes) {
  std::vector<const OptionDef*> all;
  for (const OptionDef& option : GlobalOptions()) all.push_back(&option);
  for (const CommandDef* command : Commands()) {
    for (const OptionDef& option : command->options) all.push_back(&option);
  }
  const auto examples = ThePage().sections.find("EXAMPLES");
  ASSERT_NE(examples, ThePage().sections.end());
  std::istringstream lines(examples->second.text);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    if (!line.starts_with("$ lumatree ")) continue;
    SCOPED_TRACE(line);
    ++seen;
    const std::vector<std::string> args = ShellWords(line.substr(11));
    ParsedArgs parsed;
    const Outcome outcome = ParseArgs(args, all, &parsed);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    ASSERT_FALSE(parsed.words.empty());
    if (parsed.words[0] == "help") {
      EXPECT_TRUE(parsed.words.size() == 1 || FindCommand(parsed.words[1]) != nullptr);
      continue;
    }
    const CommandDef* command = FindCommand(parsed.words[0]);
    ASSERT_NE(command, nullptr) << "no command " << parsed.words[0];
    for (const auto& [option, value] : parsed.options) {
      EXPECT_TRUE(Has(command->options, option->long_name) ||
                  Has(GlobalOptions(), option->long_name))
          << command->name << " does not take --" << option->long_name;
    }
  }
  EXPECT_GT(seen, 0) << "EXAMPLES shows no command line";
}

}  // namespace
}  // namespace lumatree::cli
