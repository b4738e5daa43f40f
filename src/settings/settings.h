// The module's one settings object: the listing options that shape every list file, the
// archive-kind table that decides which selected files are archives, and the host's other packer
// plug-ins.
//
// Its persistent part lives in "Lumatree.ini" beside the module. The file is read at load, at every
// OpenArchive, at the start of every pack and when the settings dialog opens; every read rebuilds
// the derived tables, so in-memory changes (an adopted column count, an answer for all archives of
// a type) last until the next read. It is written only when the user confirms the settings dialog.
#ifndef LUMATREE_SETTINGS_SETTINGS_H_
#define LUMATREE_SETTINGS_SETTINGS_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "listfile/archive_kind.h"

namespace lumatree {

enum ListMode : int32_t {
  ListAlways = 0,
  ListNever = 1,
  ListAsk = 2,
};

// Extension keys ("." and at most this many characters of the name) and their use.
inline constexpr size_t kMaxExtensionName = 50;

// A packer plug-in of the host, by extension.
struct PluginRecord {
  std::string path;         // the module path as the host's file writes it
  uint8_t probe_state = 0;  // 0 = not probed, 1 = detects archives by content, 2 = does not
};
// Ordered by unsigned byte comparison of the keys (".zip"), as std::string compares.
using PluginTableMap = std::map<std::string, PluginRecord>;

struct KindRecord {
  int32_t kind = kKindPlainFile;
  PluginTableMap::iterator plugin;  // PluginTable.end() unless kind is kKindForeign
  int32_t list_mode = ListAlways;
};
using KindTableMap = std::map<std::string, KindRecord>;

class Settings {
 public:
  // Defaults, and the line format built once.
  Settings();
  // A copy stands on its own: its kind records and CurrentPlugin point into its own PluginTable.
  // Every operation works on a copy of its own, so that one operation's in-memory changes (an
  // adopted column count, an answer for all archives of a type) never reach another.
  Settings(const Settings& other);
  Settings& operator=(const Settings& other);

  // SettingsPath becomes the directory of module_path (cut after its last backslash) followed by
  // "Lumatree.ini"; then LoadSettings.
  void Attach(std::string_view module_path);

  // The host names its own settings file for plug-ins (PackSetDefaultParams; core form). The
  // settings file stays beside the module, but when the module's folder is not writable (a
  // system-wide installation) it is read from and saved to the folder of host_path instead. On
  // Linux that folder also holds the host's configuration with its plug-in list. Then LoadSettings.
  void SetHostSettingsPath(std::string_view host_path);

  // Back to the defaults of a new object (CanHandleExtensions is left alone).
  void ResetSettings();

  // Rebuilds every table from the host's settings file and the settings file. Never fails: what
  // cannot be read keeps its default.
  void LoadSettings();

  // Writes the settings file: to a temporary file beside it, every write and the close checked,
  // then renamed over it. False on any failure; the old file then stays as it was.
  bool SaveSettings();

  // The exact text SaveSettings writes (with "\n" line ends; the file gets "\r\n").
  std::string SettingsText() const;

  // The printf format of one list line, built from ColumnsToList and the leading-zero flags.
  const std::string& GetLineFormat();
  // Empties the cached format; called after every change of ColumnsToList or a leading-zero flag.
  void InvalidateLineFormat() { LineFormat.clear(); }

  // Kind table: see kind_table.cc.
  void FillBuiltInKinds();
  void AddPluginKinds();
  void ApplyEquivalenceLine(std::string_view lower_cased_line);
  void ApplyListMode(std::string_view name, int32_t mode);
  int32_t KindByName(std::string_view name);
  // The kind of a file on disk: by name, else (when enabled) by asking the host's plug-ins that
  // detect archives by content. Leaves CurrentPlugin on the plug-in for kind 12.
  int32_t ClassifyFile(std::string_view path);
  bool PassesCanHandleFilter(std::string_view name);
  // Whether a plug-in can detect archives by content (cached in the record until the next load).
  bool ProbePlugin(PluginRecord& plugin);
  int32_t GetListMode(std::string_view name);
  void SetListMode(std::string_view name, int32_t mode);

  std::string SettingsPath;
  // The host's settings path given by SetHostSettingsPath; empty until the host names one.
  std::string HostSettingsPath;
  std::vector<std::string> EquivalentLines;
  std::string LineFormat;
  bool ListArchives = true;
  bool UseCanHandleThisFileForWCXs = false;
  bool ListEmptyArchives = false;
  bool ListOnlyDirectories = false;
  int32_t ColumnsToList = 8;
  bool ZerosInDays = false;
  bool ZerosInMonths = false;
  bool ZerosInHours = false;
  bool ZerosInMinutes = false;
  bool ZerosInSeconds = false;
  PluginTableMap PluginTable;
  PluginTableMap::iterator CurrentPlugin = PluginTable.end();
  KindTableMap KindTable;
  std::set<std::string> CanHandleExtensions;

 private:
  // The column count the user configured (the settings file's, the dialog's, or the default), as
  // opposed to one adopted from a list file for the length of one operation.
  int32_t configured_columns_ = 8;
  // The module's folder (with its trailing backslash) as Attach found it.
  std::string module_folder_;

  // The first KindTable entry found by the suffix search of name (already lower-cased), or end.
  KindTableMap::iterator FindBySuffix(std::string_view lower_name);

  // Fills PluginTable from the [PackerPlugins] section of the host's settings file; on Linux, when
  // there is no such file, from the Linux host's configuration. Leaves it empty when neither can be
  // found or read.
  void ReadHostPluginList();
};

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_SETTINGS_H_
