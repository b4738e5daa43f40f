// Finding the host's own settings and the packer plug-ins installed in it.
//
// The host's main settings file ("wincmd.ini" by default) maps archive extensions to plug-in
// modules in its [PackerPlugins] section. Which file that is depends on the host's command line,
// its program directory, the registry and the Windows directory, in that order; all of them are
// read through the system seam, so tests can stand in for them.
#ifndef LUMATREE_SETTINGS_HOST_CONFIG_H_
#define LUMATREE_SETTINGS_HOST_CONFIG_H_

#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"
#include "settings/settings.h"

namespace lumatree {

// Splits a command line into arguments: blanks, tabs and line breaks separate outside double
// quotes; quotes group and are dropped; there are no escapes; "" is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The full path of the host's main settings file (which need not exist).
std::string FindHostSettingsFile();

// Adds one entry per usable [PackerPlugins] line of ini to table ("zip=279,C:\p\zip.wcx" gives
// ".zip" -> "C:\p\zip.wcx"); the first line for an extension wins.
void ReadPackerPlugins(const IniFile& ini, PluginTableMap* table);

// The Linux file manager's configuration, which lists its packer plug-ins in place of the
// [PackerPlugins] section. It lies in the host's configuration folder: the folder of the settings
// path the host passed to PackSetDefaultParams (host_settings_path, core form, may be empty), else
// the folder of the host's --config-dir option, else $XDG_CONFIG_HOME/doublecmd, else
// $HOME/.config/doublecmd. The path (core form) of the first that exists, or empty.
std::string FindLinuxHostConfig(std::string_view host_settings_path);

// Adds one entry per enabled <WcxPlugin> under <doublecmd><Plugins><WcxPlugins> of the
// configuration text xml: ".ext" (ArchiveExt, at most kMaxExtensionName characters) -> Path in core
// form, with the host's %commander_path% replaced by program_folder (core form, the host program's
// folder). The first entry for an extension wins; entries without an extension or a path are
// skipped, and so is everything after a malformed tag.
void ReadWcxPlugins(std::string_view xml, std::string_view program_folder, PluginTableMap* table);

// Reads the configuration at path (at most kMaxLinuxHostConfigBytes) into table as ReadWcxPlugins
// does; false when it cannot be read.
inline constexpr size_t kMaxLinuxHostConfigBytes = 16u << 20;
bool ReadLinuxHostConfig(std::string_view path, PluginTableMap* table);

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_HOST_CONFIG_H_
