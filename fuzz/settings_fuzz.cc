// LoadSettings over a settings file and a host settings file from the input (split at the first
// NUL: our file before it, the host's after it), the tables it builds looked up, and the settings
// saved and loaded again: what the module saved reads back to the same settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  const std::string_view input = lumatree::fuzz::AsText(data, size);
  const auto [own, host] = lumatree::fuzz::SplitAtNul(input);
  lumatree::fuzz::WriteScratchFile("wincmd.ini", host);

  lumatree::Settings settings;
  settings.SettingsPath = lumatree::fuzz::WriteScratchFile("Lumatree.ini", own);
  settings.LoadSettings();
  LUMATREE_FUZZ_CHECK(settings.ColumnsToList >= 1 && settings.ColumnsToList <= 8);
  (void)settings.GetLineFormat();
  for (const std::string_view name :
       {"a.zip", "A.TAR.GZ", "x.tar.bz2", "noext", "dir\\", ".", "a..b", "c.ISO"}) {
    (void)settings.KindByName(name);
    (void)settings.GetListMode(name);
    (void)settings.PassesCanHandleFilter(name);
  }

  const std::string text = settings.SettingsText();
  LUMATREE_FUZZ_CHECK(settings.SaveSettings());
  lumatree::Settings reloaded;
  reloaded.SettingsPath = settings.SettingsPath;
  reloaded.LoadSettings();
  LUMATREE_FUZZ_CHECK(reloaded.SettingsText() == text);
  return 0;
}
