// The archive-kind table: which dotted suffixes of a file name make it an archive of which kind,
// and whether the user wants such archives listed.
//
// Keys are '.' plus at most kMaxExtensionName characters of the extension. Built-in entries come
// first and are never replaced, then the host's plug-in extensions, then the user's equivalences;
// each step only adds keys that are still free. A name is matched by trying its suffixes from the
// leftmost dot on, so "a.tar.gz" finds ".tar.gz" before ".gz".
#include <iterator>

#include "settings/ascii_text.h"
#include "settings/settings.h"

namespace lumatree {
namespace {

struct BuiltInKind {
  const char* key;
  int32_t kind;
};

constexpr BuiltInKind kBuiltInKinds[] = {
    {".ace", kKindAce},
    {".arj", kKindArj},
    {".cab", kKindCab},
    {".jar", kKindJar},
    {".rar", kKindRar},
    {".tar", kKindTar},
    {".tgz", kKindTarGzip},
    {".tbz", kKindTarBzip2},
    {".tbz2", kKindTarBzip2},
    {".zip", kKindZip},
    {".iso", kKindDiscImage},
    {".nrg", kKindDiscImage},
    {".bin", kKindDiscImage},
    {".img", kKindDiscImage},
    {".tar.gz", kKindTarGzip},
    {".tar.bz", kKindTarBzip2},
    {".tar.bz2", kKindTarBzip2},
    // Today's archives. Built-ins win over a host plug-in registered for the same extension, so a
    // 7z plug-in of the host no longer lists .7z files: ours reads their headers in place.
    {".7z", kKindSevenZip},
    {".tar.xz", kKindTarXz},
    {".txz", kKindTarXz},
    {".tar.zst", kKindTarZstd},
    {".tzst", kKindTarZstd},
    {".tar.lz", kKindTarLzip},
    {".tlz", kKindTarLzip},
    {".tar.lzma", kKindTarLzma},
    {".tar.lz4", kKindTarLz4},
    {".cpio", kKindCpio},
    {".lzh", kKindLha},
    {".lha", kKindLha},
    {".xar", kKindXar},
    {".pkg", kKindXar},
    {".deb", kKindDeb},
    {".udeb", kKindDeb},
    {".rpm", kKindRpm},
};

// '.' and the first kMaxExtensionName characters of name.
std::string ExtensionKey(std::string_view name) {
  std::string key(".");
  key.append(name.substr(0, kMaxExtensionName));
  return key;
}

}  // namespace

void Settings::FillBuiltInKinds() {
  KindTable.clear();
  for (const BuiltInKind& entry : kBuiltInKinds) {
    KindTable.try_emplace(entry.key, KindRecord{entry.kind, PluginTable.end(), ListAlways});
  }
}

void Settings::AddPluginKinds() {
  for (auto plugin = PluginTable.begin(); plugin != PluginTable.end(); ++plugin) {
    KindTable.try_emplace(plugin->first, KindRecord{kKindForeign, plugin, ListAlways});
  }
}

void Settings::ApplyEquivalenceLine(std::string_view lower_cased_line) {
  const size_t equals = lower_cased_line.find('=');
  if (equals == std::string_view::npos) return;
  const auto left = KindTable.find(ExtensionKey(lower_cased_line.substr(0, equals)));
  if (left == KindTable.end()) return;
  // Map insertions leave `left` valid. The new names start always-listed whatever the left
  // extension's mode: list modes are applied after the equivalences.
  ForEachToken(lower_cased_line.substr(equals + 1), ",\n", [&](std::string_view name) {
    KindTable.try_emplace(ExtensionKey(name),
                          KindRecord{left->second.kind, left->second.plugin, ListAlways});
  });
}

void Settings::ApplyListMode(std::string_view name, int32_t mode) {
  const auto entry = KindTable.find(ExtensionKey(name));
  if (entry != KindTable.end()) entry->second.list_mode = mode;
}

KindTableMap::iterator Settings::FindBySuffix(std::string_view lower_name) {
  std::string key;
  for (size_t dot = lower_name.find('.'); dot != std::string_view::npos;
       dot = lower_name.find('.', dot + 1)) {
    key.assign(1, '.');
    key.append(lower_name.substr(dot + 1, kMaxExtensionName));
    const auto entry = KindTable.find(key);
    if (entry != KindTable.end()) return entry;
  }
  return KindTable.end();
}

int32_t Settings::KindByName(std::string_view name) {
  if (!name.empty() && name.back() == '\\') return kKindDirectory;
  const auto entry = FindBySuffix(AsciiLowerCopy(name));
  if (entry == KindTable.end()) return kKindPlainFile;
  CurrentPlugin = entry->second.plugin;
  return entry->second.kind;
}

int32_t Settings::GetListMode(std::string_view name) {
  const auto entry = FindBySuffix(AsciiLowerCopy(name));
  return entry == KindTable.end() ? ListAlways : entry->second.list_mode;
}

void Settings::SetListMode(std::string_view name, int32_t mode) {
  const auto entry = FindBySuffix(AsciiLowerCopy(name));
  if (entry != KindTable.end()) entry->second.list_mode = mode;
}

}  // namespace lumatree
