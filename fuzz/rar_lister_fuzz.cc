// The RAR lister: the header records of the listing kit, from memory. The input is the archive
// and, after each kVolumeBreak, the next volume of its set in turn. An input without a break is
// its own next volume, a few times over (a RAR 1.5-4 volume that is not the first of its set
// passes for the next one): enough to walk from volume to volume while each run stays short. How
// long a set the walk follows is the kit's own cap, which the lister tests check.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "io/byte_source.h"
#include "listers/listers.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr std::string_view kVolumeBreak = "\n--next RAR volume--\n";
constexpr size_t kSelfRepeats = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  lumatree::ModuleState state;
  lumatree::fuzz::PrepareListerState(state);
  const std::string_view input = lumatree::fuzz::AsText(data, size);
  std::vector<std::string_view> volumes;
  for (std::string_view rest = input;;) {
    const size_t at = rest.find(kVolumeBreak);
    volumes.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kVolumeBreak.size());
  }
  if (volumes.size() == 1) volumes.resize(1 + kSelfRepeats, input);
  lumatree::io::MemorySource source(lumatree::io::AsBytes(volumes[0]));
  size_t next = 1;
  const lumatree::RarVolumeOpener open_volume =
      [&volumes, &next](std::string_view) -> std::unique_ptr<lumatree::io::RandomAccessSource> {
    if (next == volumes.size()) return nullptr;
    return std::make_unique<lumatree::io::MemorySource>(lumatree::io::AsBytes(volumes[next++]));
  };
  lumatree::fuzz::FinishLister(
      state, lumatree::ListRarSource(state, source, "archive.part1.rar", open_volume));
  return 0;
}
