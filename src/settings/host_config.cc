/*
 * Works out which settings file the host uses and turns that kind of file's plug-in lines into
 * table entries. FindHostSettingsFile returns at the first source that decides, so the order of
 * its steps is the order of precedence. It opens only the program directory's ini, to read its
 * flags; the path it returns is not checked. ReadPackerPlugins works on an IniFile the caller has
 * already loaded.
 */
#include "settings/host_config.h"

#include "platform/platform.h"
#include "platform/text_file.h"

namespace lumatree {
namespace {

constexpr size_t kMaxExpanded = 8191;

std::string Expand(std::string_view text) {
  std::string expanded = platform::Seam().ExpandEnvironmentStrings(text);
  if (expanded.size() > kMaxExpanded) expanded.resize(kMaxExpanded);
  return expanded;
}

std::string WindowsDirectory() {
  return Expand("%windir%\\");
}
std::string ProgramDirectory() {
  return Expand("%COMMANDER_PATH%\\");
}

bool IsIniOption(std::string_view argument) {
  return argument.size() >= 3 && argument[0] == '/' && (argument[1] == 'i' || argument[1] == 'I') &&
         argument[2] == '=';
}

// A value of 5 sets both bits and puts the program directory's ini before the registry; 1 alone
// uses it only when neither registry root has a value; 4 alone changes nothing.
constexpr unsigned kUseProgramDirIni = 1;
constexpr unsigned kProgramDirIniWins = 4;

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> arguments;
  bool in_argument = false;
  bool quoted = false;
  for (const char c : text) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        arguments.back() += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      in_argument = false;
      continue;
    }
    // A quote may open in the middle of an argument, so /i="C:\a b\x.ini" stays one argument.
    // Starting the argument before looking at the quote also ensures that back() exists while
    // quoted text is added.
    if (!in_argument) {
      arguments.emplace_back();
      in_argument = true;
    }
    if (c == '"') {
      quoted = true;
    } else {
      arguments.back() += c;
    }
  }
  return arguments;
}

std::string FindHostSettingsFile() {
  platform::SystemSeam& seam = platform::Seam();
  for (const std::string& argument : SplitCommandLine(seam.ProcessCommandLine())) {
    if (!IsIniOption(argument)) continue;
    const std::string rest = argument.substr(3);
    // A bare file name belongs to the Windows directory; anything with a backslash is returned as
    // written, without expanding variables, unlike a registry value.
    if (rest.find('\\') == std::string::npos) return WindowsDirectory() + rest;
    return rest;
  }

  const std::string program_dir_ini = ProgramDirectory() + "wincmd.ini";
  unsigned flags = 0;
  {
    IniFile ini;
    if (ini.Load(program_dir_ini)) {
      flags = static_cast<unsigned>(ini.GetInt("Configuration", "UseIniInProgramDir", 0));
    }
  }
  if ((flags & kUseProgramDirIni) != 0 && (flags & kProgramDirIniWins) != 0) return program_dir_ini;

  for (const platform::RegistryRoot root :
       {platform::RegistryRoot::kCurrentUser, platform::RegistryRoot::kLocalMachine}) {
    std::optional<std::string> value =
        seam.RegistryString(root, "SOFTWARE\\Ghisler\\Total Commander", "IniFileName");
    if (!value) continue;
    if (value->size() > kMaxExpanded) value->resize(kMaxExpanded);
    if (value->find('\\') == std::string::npos) return WindowsDirectory() + *value;
    if (value->starts_with(".\\")) return ProgramDirectory() + value->substr(2);
    return Expand(*value);
  }

  if ((flags & kUseProgramDirIni) != 0) return program_dir_ini;
  return WindowsDirectory() + "wincmd.ini";
}

void ReadPackerPlugins(const IniFile& ini, PluginTableMap* table) {
  ini.ForEachEntryLine("PackerPlugins", [table](std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return;
    const std::string_view name = line.substr(0, equals);
    // Commas before the flags are skipped, so "zip=,,279,C:\p\zip.wcx" reads like the form with
    // none. The line comes with any ';' still in it, which therefore stays part of the path.
    const size_t flags = line.find_first_not_of(',', equals + 1);
    if (flags == std::string_view::npos) return;  // nothing but commas
    const size_t comma = line.find(',', flags);
    if (comma == std::string_view::npos || comma + 1 >= line.size()) return;
    std::string key(".");
    key.append(name.substr(0, kMaxExtensionName));
    table->try_emplace(std::move(key), PluginRecord{std::string(line.substr(comma + 1)), 0});
  });
}

}  // namespace lumatree
