// The disc image lister and reader. The first byte of the input chooses how the rest becomes an
// image file and which switches are on:
//
//   bits 0-2  layout: 0 the rest is the image file as it stands; otherwise the rest is the user
//             data of logical sectors 16 onwards (sectors 0-15, the system area, are zeros) laid
//             out as 1 plain 2048-byte sectors, 2 the same behind a 600-byte header, 3 raw
//             2352-byte mode 1 sectors, 4 raw 2352-byte mode 2 form 1 sectors, 5 2336-byte
//             sectors, 6 2048-byte sectors behind a 150-sector pregap, 7 raw mode 1 sectors
//             behind a pregap
//   bit 3     unused
//   bit 4     the UTF-8 switch (Joliet names read as UTF-8)
//
// Laying the sectors out here lets the fuzzer work on volume descriptors and directories, not on
// 32 KiB of system area and the framing bytes of raw sectors.
#include <cstdint>
#include <string>
#include <string_view>

#include "discimage/disc_image_lister.h"
#include "discimage/disc_reader.h"
#include "discimage/udf.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

constexpr size_t kMaxInput = 4 << 20;
constexpr size_t kUserData = 2048;
constexpr size_t kSystemAreaSectors = 16;
constexpr size_t kPregapSectors = 150;

struct Layout {
  size_t sector_size;
  size_t before_data;  // framing bytes in front of each sector's user data
  char mode;           // the raw header's mode byte; 0 for no sync and header
  size_t header;       // bytes in front of the first sector
  size_t pregap_sectors;
};

constexpr Layout kLayouts[8] = {
    {0, 0, 0, 0, 0},
    {2048, 0, 0, 0, 0},
    {2048, 0, 0, 600, 0},
    {2352, 16, 1, 0, 0},
    {2352, 24, 2, 0, 0},
    {2336, 8, 0, 0, 0},
    {2048, 0, 0, 0, kPregapSectors},
    {2352, 16, 1, 0, kPregapSectors},
};

// Appends one sector holding user (up to 2048 bytes, zero-padded) framed as layout says.
void AppendSector(std::string& image, const Layout& layout, size_t number, std::string_view user) {
  std::string sector(layout.sector_size, '\0');
  if (layout.mode != 0) {
    sector.replace(0, 12, "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    sector[12] = static_cast<char>(number / 4500);
    sector[13] = static_cast<char>(number / 75 % 60);
    sector[14] = static_cast<char>(number % 75);
    sector[15] = layout.mode;
  }
  sector.replace(layout.before_data, user.size(), user);
  image += sector;
}

std::string MakeImage(const Layout& layout, std::string_view data) {
  std::string image(layout.header, '\0');
  const size_t sectors = kSystemAreaSectors + (data.size() + kUserData - 1) / kUserData;
  image.reserve(layout.header + (layout.pregap_sectors + sectors) * layout.sector_size);
  size_t n = 0;
  for (; n < layout.pregap_sectors + kSystemAreaSectors; ++n) AppendSector(image, layout, n, {});
  for (size_t at = 0; at < data.size(); at += kUserData, ++n) {
    AppendSector(image, layout, n, data.substr(at, kUserData));
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size == 0 || size > kMaxInput) return -1;
  const uint8_t options = data[0];
  const std::string_view rest = lumatree::fuzz::AsText(data + 1, size - 1);
  const Layout& layout = kLayouts[options & 7];

  seam.environment.erase(lumatree::discimage::kUtf8Switch);
  if ((options & 16) != 0) seam.environment[lumatree::discimage::kUtf8Switch] = "1";

  lumatree::ArchiveToList archive;
  const std::string framed = layout.sector_size == 0 ? std::string() : MakeImage(layout, rest);
  archive.path =
      lumatree::fuzz::WriteScratchFile("image.iso", layout.sector_size == 0 ? rest : framed);
  archive.kind = lumatree::kKindDiscImage;
  lumatree::ModuleState state;
  lumatree::fuzz::PrepareListerState(state);
  lumatree::fuzz::FinishLister(state, lumatree::ListDiscImage(state, archive));
  return 0;
}
