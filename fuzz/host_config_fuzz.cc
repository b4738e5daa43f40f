// The host's settings: the command line split into arguments and searched for the settings
// file's option (the part of the input before the first NUL), the host's file in the program
// folder (the part after it) read for its switches, and its [PackerPlugins] section read into a
// plug-in table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/host_config.h"
#include "settings/ini_file.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  const std::string_view input = lumatree::fuzz::AsText(data, size);
  const auto [command_line, host] = lumatree::fuzz::SplitAtNul(input);

  const std::vector<std::string> arguments = lumatree::SplitCommandLine(command_line);
  size_t characters = 0;
  for (const std::string& argument : arguments) characters += argument.size();
  LUMATREE_FUZZ_CHECK(characters <= command_line.size());

  seam.command_line = std::string(command_line);
  const std::string path = lumatree::fuzz::WriteScratchFile("wincmd.ini", host);
  (void)lumatree::FindHostSettingsFile();

  lumatree::IniFile ini;
  LUMATREE_FUZZ_CHECK(ini.Load(path));
  lumatree::PluginTableMap table;
  lumatree::ReadPackerPlugins(ini, &table);
  for (const auto& [key, plugin] : table) {
    LUMATREE_FUZZ_CHECK(!key.empty() && key[0] == '.');
    LUMATREE_FUZZ_CHECK(key.size() <= 1 + lumatree::kMaxExtensionName);
    LUMATREE_FUZZ_CHECK(!plugin.path.empty());
  }
  return 0;
}
