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

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_HOST_CONFIG_H_
