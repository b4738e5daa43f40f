// Classifying a file on disk: by its dotted suffixes first, and when that finds nothing and the
// user allows it, by asking the host's other packer plug-ins whether they recognise its content.
//
// Asking loads every capable plug-in module once per file, which is slow; the extension filter
// ("UseCanHandleThisFileForWCXsExtensions") narrows the files offered.
#include "lumatree/packer_api.h"
#include "platform/platform.h"
#include "settings/ascii_text.h"
#include "settings/settings.h"

namespace lumatree {

bool Settings::PassesCanHandleFilter(std::string_view name) {
  if (CanHandleExtensions.empty()) return true;
  if (!name.empty() && name.back() == '\\') return false;
  const std::string lower = AsciiLowerCopy(name);
  std::string key;
  for (size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', dot + 1)) {
    key.assign(1, '.');
    key.append(std::string_view(lower).substr(dot + 1, kMaxExtensionName));
    if (CanHandleExtensions.count(key) != 0) return true;
  }
  return false;
}

bool Settings::ProbePlugin(PluginRecord& plugin) {
  if (plugin.probe_state == 0) {
    plugin.probe_state = 2;
    Result<platform::Module> module = platform::Module::Load(plugin.path);
    if (module.ok()) {
      auto caps = reinterpret_cast<GetPackerCapsFn>(module->Symbol("GetPackerCaps"));
      const void* can_handle = module->Symbol("CanYouHandleThisFile");
      if (caps != nullptr && can_handle != nullptr && (caps() & kPackerCapsByContent) != 0) {
        plugin.probe_state = 1;
      }
    }
  }
  return plugin.probe_state == 1;
}

int32_t Settings::ClassifyFile(std::string_view path) {
  const int32_t kind = KindByName(path);
  if (kind != kKindPlainFile) return kind;
  if (!UseCanHandleThisFileForWCXs || !PassesCanHandleFilter(path)) return kKindPlainFile;
  // The plug-in is handed the path in the system's own form, as its host would give it.
  std::string native = platform::NativePath(path);
  for (CurrentPlugin = PluginTable.begin(); CurrentPlugin != PluginTable.end(); ++CurrentPlugin) {
    if (!ProbePlugin(CurrentPlugin->second)) continue;
    Result<platform::Module> module = platform::Module::Load(CurrentPlugin->second.path);
    // A module that loaded for the probe but not now ends the search.
    if (!module.ok()) return kKindPlainFile;
    auto can_handle =
        reinterpret_cast<CanYouHandleThisFileFn>(module->Symbol("CanYouHandleThisFile"));
    if (can_handle != nullptr && can_handle(native.data()) != 0) return kKindForeign;
  }
  return kKindPlainFile;
}

}  // namespace lumatree
