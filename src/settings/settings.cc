// The settings object's life: defaults, reading "Lumatree.ini" and writing it back.
//
// Reading is forgiving by design: a missing file, a missing key or a malformed value never fails,
// it just leaves the default. Writing replaces the whole file with our own fixed layout (comments
// and unknown keys of an edited file are not kept), and goes through a temporary file so that a
// failed save never leaves a half-written settings file behind.
#include "settings/settings.h"

#include <string>

#include "platform/platform.h"
#include "platform/text_file.h"
#include "settings/ascii_text.h"
#include "settings/host_config.h"
#include "settings/ini_file.h"

namespace lumatree {
namespace {

constexpr std::string_view kSettingsFileName = "Lumatree.ini";
constexpr std::string_view kListingOptions = "ListingOptions";
constexpr std::string_view kEquivalentExtensions = "EquivalentExtensions";

// Only the exact lower-case word counts: 'Yes', 'yes ' and '1' are all "no".
bool ReadYesNo(const IniFile& ini, std::string_view key, bool default_value) {
  return ini.GetString(kListingOptions, key, default_value ? "yes" : "no") == "yes";
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

}  // namespace

Settings::Settings() {
  ResetSettings();
  GetLineFormat();
}

Settings::Settings(const Settings& other) {
  *this = other;
}

Settings& Settings::operator=(const Settings& other) {
  if (this == &other) return *this;
  // Kind records point into PluginTable, so they go first.
  KindTable.clear();
  PluginTable = other.PluginTable;
  const auto same_plugin = [this, &other](PluginTableMap::const_iterator theirs) {
    return theirs == other.PluginTable.end() ? PluginTable.end() : PluginTable.find(theirs->first);
  };
  CurrentPlugin = same_plugin(other.CurrentPlugin);
  for (const auto& [key, record] : other.KindTable) {
    KindRecord& mine = KindTable[key];
    mine.kind = record.kind;
    mine.list_mode = record.list_mode;
    mine.plugin = same_plugin(record.plugin);
  }
  SettingsPath = other.SettingsPath;
  HostSettingsPath = other.HostSettingsPath;
  EquivalentLines = other.EquivalentLines;
  LineFormat = other.LineFormat;
  ListArchives = other.ListArchives;
  UseCanHandleThisFileForWCXs = other.UseCanHandleThisFileForWCXs;
  ListEmptyArchives = other.ListEmptyArchives;
  ListOnlyDirectories = other.ListOnlyDirectories;
  ColumnsToList = other.ColumnsToList;
  ZerosInDays = other.ZerosInDays;
  ZerosInMonths = other.ZerosInMonths;
  ZerosInHours = other.ZerosInHours;
  ZerosInMinutes = other.ZerosInMinutes;
  ZerosInSeconds = other.ZerosInSeconds;
  CanHandleExtensions = other.CanHandleExtensions;
  configured_columns_ = other.configured_columns_;
  module_folder_ = other.module_folder_;
  return *this;
}

void Settings::Attach(std::string_view module_path) {
  const size_t slash = module_path.rfind('\\');
  module_folder_.assign(slash == std::string_view::npos ? std::string_view()
                                                        : module_path.substr(0, slash + 1));
  SettingsPath = module_folder_ + std::string(kSettingsFileName);
  LoadSettings();
}

void Settings::SetHostSettingsPath(std::string_view host_path) {
  HostSettingsPath.assign(host_path);
  const size_t slash = host_path.rfind('\\');
  std::string folder = module_folder_;
  if (slash != std::string_view::npos && !platform::IsWritableDirectory(module_folder_)) {
    folder.assign(host_path.substr(0, slash + 1));
  }
  SettingsPath = folder + std::string(kSettingsFileName);
  LoadSettings();
}

void Settings::ResetSettings() {
  // Kind records point into PluginTable, so they go first.
  KindTable.clear();
  PluginTable.clear();
  CurrentPlugin = PluginTable.end();
  EquivalentLines.clear();
  UseCanHandleThisFileForWCXs = false;
  ListEmptyArchives = false;
  ListOnlyDirectories = false;
  ZerosInDays = false;
  ZerosInMonths = false;
  ZerosInHours = false;
  ZerosInMinutes = false;
  ZerosInSeconds = false;
  ListArchives = true;
  ColumnsToList = 8;
  configured_columns_ = ColumnsToList;
  InvalidateLineFormat();
}

void Settings::ReadHostPluginList() {
  IniFile host;
  if (host.Load(FindHostSettingsFile())) {
    ReadPackerPlugins(host, &PluginTable);
    return;
  }
  // The Linux file manager keeps its plug-in list in its own configuration.
  if (!platform::PackerModulesUseUnixConventions()) return;
  if (const std::string config = FindLinuxHostConfig(HostSettingsPath); !config.empty()) {
    ReadLinuxHostConfig(config, &PluginTable);
  }
}

void Settings::LoadSettings() {
  FillBuiltInKinds();

  PluginTable.clear();
  CurrentPlugin = PluginTable.end();
  ReadHostPluginList();
  AddPluginKinds();

  UseCanHandleThisFileForWCXs = false;
  CanHandleExtensions.clear();
  ListArchives = true;
  ListEmptyArchives = false;
  EquivalentLines.clear();

  // Without a readable file the column count and leading zeros keep what memory holds: a user who
  // deletes the file while the host runs keeps the line layout already in use.
  IniFile ini;
  if (!ini.Load(SettingsPath)) {
    // A list file loaded since may have left its own column count here; it never outlives the
    // operation that adopted it.
    if (ColumnsToList != configured_columns_) {
      ColumnsToList = configured_columns_;
      InvalidateLineFormat();
    }
    return;
  }

  ListArchives = ReadYesNo(ini, "ListArchives", true);
  ListEmptyArchives = ReadYesNo(ini, "ListEmptyArchives", false);
  UseCanHandleThisFileForWCXs = ReadYesNo(ini, "UseCanHandleThisFileForWCXs", false);
  ListOnlyDirectories = ReadYesNo(ini, "ListOnlyDirectories", false);

  // A count the line writer cannot use (or no number at all, which reads as 0) means all columns.
  ColumnsToList = ini.GetInt(kListingOptions, "ColumnsToList", 8);
  if (ColumnsToList < 1 || ColumnsToList > 8) ColumnsToList = 8;
  configured_columns_ = ColumnsToList;
  ZerosInMonths = ReadYesNo(ini, "ZerosInMonths", false);
  ZerosInDays = ReadYesNo(ini, "ZerosInDays", false);
  ZerosInHours = ReadYesNo(ini, "ZerosInHours", false);
  ZerosInMinutes = ReadYesNo(ini, "ZerosInMinutes", false);
  ZerosInSeconds = ReadYesNo(ini, "ZerosInSeconds", false);
  InvalidateLineFormat();

  // Whole lines are kept (trailing comments too) so that saving writes them back unchanged but for
  // their case.
  ini.ForEachEntryLine(kEquivalentExtensions, [this](std::string_view line) {
    EquivalentLines.push_back(AsciiLowerCopy(line));
    ApplyEquivalenceLine(EquivalentLines.back());
  });

  // "ListAlways" is applied last as well as first, so it wins over "ListAsk", which wins over
  // "ListNever". Its names are used as written: plug-in extensions keep the case of the host's
  // file.
  const auto apply_modes = [this, &ini](std::string_view key, int32_t mode, bool lower) {
    const std::string value(ini.GetString(kListingOptions, key, ""));
    ForEachToken(lower ? AsciiLowerCopy(value) : value, ",",
                 [this, mode](std::string_view name) { ApplyListMode(name, mode); });
  };
  apply_modes("ListAlways", ListAlways, false);
  apply_modes("ListNever", ListNever, true);
  apply_modes("ListAsk", ListAsk, true);
  apply_modes("ListAlways", ListAlways, false);

  const std::string filter =
      AsciiLowerCopy(ini.GetString(kListingOptions, "UseCanHandleThisFileForWCXsExtensions", ""));
  ForEachToken(filter, ",", [this](std::string_view name) {
    std::string key(".");
    key.append(name.substr(0, kMaxExtensionName));
    CanHandleExtensions.insert(std::move(key));
  });

  ini.Close();
}

std::string Settings::SettingsText() const {
  // The three list-mode lines; every extension of the kind table lands in exactly one of them.
  std::string modes[3];
  for (const auto& [key, record] : KindTable) {
    // A mode we do not know reads back as the default, so it is written as one.
    const int32_t mode = (record.list_mode >= ListAlways && record.list_mode <= ListAsk)
                             ? record.list_mode
                             : ListAlways;
    if (!modes[mode].empty()) modes[mode] += ',';
    modes[mode].append(key, 1);
  }
  std::string filter;
  for (const std::string& key : CanHandleExtensions) {
    if (!filter.empty()) filter += ',';
    filter.append(key, key.empty() ? 0 : 1);
  }

  std::string text;
  text += ";You can edit this file, but be aware that your comments will not be preserved\n";
  text += "[ListingOptions]\n";
  text += ";Whether to list archives, can be \"yes\" or \"no\"\n";
  text += "ListArchives=" + std::string(YesNo(ListArchives)) + "\n";
  text += "ListAlways=" + modes[ListAlways] + "\n";
  text += "ListNever=" + modes[ListNever] + "\n";
  text += "ListAsk=" + modes[ListAsk] + "\n";
  text += ";Whether to list archives that contain no files (resulting in empty directories)\n";
  text += ";can be \"yes\" or \"no\"\n";
  text += "ListEmptyArchives=" + std::string(YesNo(ListEmptyArchives)) + "\n";
  text += ";Whether to try to list files with unknown extensions by plugins (can be slow)\n";
  text += ";can be \"yes\" or \"no\"\n";
  text += "UseCanHandleThisFileForWCXs=" + std::string(YesNo(UseCanHandleThisFileForWCXs)) + "\n";
  text += ";If UseCanHandleThisFileForWCXs is yes, which extensions to try (empty means all)\n";
  text += "UseCanHandleThisFileForWCXsExtensions=" + filter + "\n";
  text += ";Whether to list only directories\n";
  text += ";can be \"yes\" or \"no\"\n";
  text += "ListOnlyDirectories=" + std::string(YesNo(ListOnlyDirectories)) + "\n";
  text += ";How many columns to list: 1 to 8 inclusive; the order of columns is:\n";
  text += ";  1:name, 2:size, 3:year, 4:month, 5:day, 6:hours, 7:minutes, 8:seconds\n";
  text += "ColumnsToList=" + std::to_string(ColumnsToList) + "\n";
  text += ";Whether to include leading zeros\n";
  text += ";can be \"yes\" or \"no\"\n";
  text += "ZerosInMonths=" + std::string(YesNo(ZerosInMonths)) + "\n";
  text += "ZerosInDays=" + std::string(YesNo(ZerosInDays)) + "\n";
  text += "ZerosInHours=" + std::string(YesNo(ZerosInHours)) + "\n";
  text += "ZerosInMinutes=" + std::string(YesNo(ZerosInMinutes)) + "\n";
  text += "ZerosInSeconds=" + std::string(YesNo(ZerosInSeconds)) + "\n";
  text += "\n";
  text += "[EquivalentExtensions]\n";
  text += ";Which extensions are equivalent to the one on the left side of '='\n";
  text += ";for example: zip=war,ear,ip\n";
  for (const std::string& line : EquivalentLines) text += line + "\n";
  return text;
}

bool Settings::SaveSettings() {
  configured_columns_ = ColumnsToList;
  const std::string text = SettingsText();
  // The file has "\r\n" line ends on every system, as Windows text-mode output gave it.
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  AtomicFileWriter writer;
  if (!writer.Open(SettingsPath).ok()) return false;
  writer.Write(bytes);
  return writer.Commit().ok();
}

}  // namespace lumatree
