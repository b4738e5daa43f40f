// The INI reader: a file loaded as the settings are, then looked up by the sections and keys the
// file itself names (so lookups hit as often as they miss), by integer and by string.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/ini_file.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  const std::string path =
      lumatree::fuzz::WriteScratchFile("settings.ini", lumatree::fuzz::AsText(data, size));
  lumatree::IniFile ini;
  LUMATREE_FUZZ_CHECK(ini.Load(path));

  // Section and key names as the file spells them, each tried against every section.
  std::vector<std::string> sections = {"ListingOptions"};
  std::vector<std::string> keys = {"ColumnsToList"};
  for (size_t i = 0; i < ini.line_count() && sections.size() + keys.size() < 64; ++i) {
    const std::string_view text = ini.text(i);
    LUMATREE_FUZZ_CHECK(lumatree::IniFile::ClassifyLine(text) == ini.kind(i));
    if (ini.kind(i) == lumatree::IniFile::LineKind::kSection) {
      const size_t open = text.find('[');
      const size_t close = text.find(']', open);
      if (close != std::string_view::npos)
        sections.emplace_back(text.substr(open + 1, close - open - 1));
    } else if (ini.kind(i) == lumatree::IniFile::LineKind::kEntry) {
      keys.emplace_back(text.substr(0, text.find('=')));
    }
  }
  size_t entry_lines = 0;
  for (const std::string& section : sections) {
    for (const std::string& key : keys) {
      const std::optional<lumatree::IniFile::Entry> entry = ini.FindEntry(section, key);
      const std::string_view value = ini.GetString(section, key, "\x01");
      if (entry) {
        LUMATREE_FUZZ_CHECK(entry->line < ini.line_count());
        LUMATREE_FUZZ_CHECK(value == entry->value);
      }
      (void)ini.GetInt(section, key, -1);
    }
    ini.ForEachEntryLine(section, [&entry_lines](std::string_view) { ++entry_lines; });
  }
  (void)entry_lines;
  return 0;
}
