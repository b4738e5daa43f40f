// Opening an image: deciding whether the file is a disc image, where its logical sectors lie and
// how long they are, and which volumes it holds.
//
// The primary volume descriptor belongs in logical sector 16, 32,768 bytes into a plain image. It
// is looked for by its identifier "CD001" in the first MiB behind that point, so that a header, raw
// sector framing or a pregap in front of the data moves it without hiding it. The distance to the
// next descriptor's identifier gives the sector size, and the descriptor's position within its
// sector (or, for data behind a 150-sector pregap, the whole pregap) gives the origin:
//
//   image                                  descriptor at       S      origin
//   2048-byte sectors                      32,768              2048   0
//   2048-byte sectors after an H-byte      32,768 + H          2048   H
//     header (H mod 2048 is 0 or > 255)
//   raw 2352-byte sectors, mode 1          16 * 2352 + 16      2352   16
//   raw 2352-byte sectors, mode 2 form 1   16 * 2352 + 24      2352   24
//   2336-byte sectors                      16 * 2336 + 8       2336   8
//   2048-byte sectors after a pregap       166 * 2048          2048   150 * 2048
//   raw 2352-byte sectors after a pregap   166 * 2352 + 16     2352   16 + 150 * 2352
//
// The volumes of a multisession disc follow one another: after each volume the search goes on
// behind the space its descriptor claims. An Xbox volume's descriptor lies 16 sectors after a
// primary descriptor, or is found by the same search. Most Xbox images hold the game partition
// alone, with no ISO 9660 descriptor at all: its descriptor is then looked for at byte 0x10000
// (32 sectors into the partition). A full dump of an Xbox disc holds a video partition with an
// ISO 9660 tree first and the game partition far behind it, at one of the offsets the disc
// generations use (kXboxGamePartitions).
#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include "discimage/disc_reader.h"
#include "discimage/el_torito.h"
#include "discimage/udf.h"
#include "discimage/xbox.h"
#include "io/byte_reader.h"
#include "platform/platform.h"

namespace lumatree::discimage {
namespace {

using io::ByteReader;

using namespace iso9660;

// The first bytes of a program, a ZIP and a RAR archive: such files are never images.
constexpr size_t kProbeSize = 32;
// A scan window: an identifier that starts anywhere in the window's first 2048 bytes lies wholly
// inside it.
constexpr size_t kScanWindow = kDescriptorSize + kStandardIdentifier.size();
// How far behind the system area the primary descriptor is looked for.
constexpr int64_t kScanRange = 1024 * 1024;
// How far behind the primary descriptor the next descriptor is looked for, to measure S.
constexpr size_t kSectorSizeProbe = 10000;
constexpr uint64_t kPregapSectors = 150;
// An origin within a sector above this is taken for a header in front of 2048-byte sectors.
constexpr uint64_t kMaxInSectorOrigin = 255;
// Descriptors are 2048 bytes at the start of each sector; shorter sectors would overlap them, so an
// image that measures out at less is not a disc image (a sector size of 0 included).
constexpr uint32_t kMinSectorSize = 2048;
// One volume search looks at most at 100 MiB worth of sectors.
constexpr uint64_t kVolumeSearchSpan = 100 * 1024 * 1024;
// A volume's descriptor set (primary, boot record, supplementary, terminator, ...) is a handful of
// sectors; the search for its Joliet descriptor looks no further than this.
constexpr uint64_t kMaxDescriptorSet = 64;
// Discs have at most a few hundred sessions; more volumes than this are not looked for.
constexpr size_t kMaxVolumes = 10000;
// The walks of one image may read its size twice over, plus this, before they are cut short.
constexpr uint64_t kWalkBudgetSlack = 1024 * 1024;

using Descriptor = std::array<std::byte, kDescriptorSize>;

// Where the game partition starts in a full dump of an Xbox disc (the original Xbox, and the
// Xbox 360's XGD2 and XGD3 layouts), and 0 for an image of the partition alone. Its descriptor
// lies 32 sectors (0x10000 bytes) into it.
constexpr uint64_t kXboxGamePartitions[] = {0, 0x18300000, 0x0FD90000, 0x02080000};
constexpr uint64_t kXboxDescriptorOffset = 0x10000;
constexpr uint32_t kXboxSectorSize = 2048;

bool SwitchOn(const char* name) {
  const std::optional<std::string> value = platform::Seam().GetEnv(name);
  return value.has_value() && !value->empty();
}

bool StartsWithNoCase(std::span<const std::byte> bytes, std::string_view text) {
  if (bytes.size() < text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != text[i]) return false;
  }
  return true;
}

std::optional<size_t> FindIdentifier(std::span<const std::byte> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const size_t at = text.find(kStandardIdentifier);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

bool IsDescriptor(ByteReader& descriptor, uint8_t type) {
  return descriptor.MatchesAt(kVdStandardIdentifier, kStandardIdentifier) &&
         descriptor.U8At(kVdType) == type;
}

enum class ScanResult { kNone, kPrimary, kUdf };

// Finds the primary volume descriptor; *position is where its type byte lies. An image whose UDF
// recognition sequence comes first is loaded as a UDF image instead.
ScanResult ScanForPrimary(DiscImage& image, uint64_t* position) {
  UdfRecognition udf;
  std::array<std::byte, kScanWindow> window;
  Descriptor descriptor;
  for (int64_t off = 0;;) {
    if (ReadImageBytes(image, kSystemAreaSize + static_cast<uint64_t>(off), window) <
        window.size()) {
      return ScanResult::kNone;
    }
    if (udf.See(window, static_cast<uint32_t>(off))) {
      image.sector_size = udf.spacing();
      if (LoadUdfVolume(image)) return ScanResult::kUdf;
    }
    const std::optional<size_t> found = FindIdentifier(window);
    if (!found) {
      if (off >= kScanRange) return ScanResult::kNone;
      off += kDescriptorSize;
      continue;
    }
    // The byte before the identifier is the descriptor's type byte.
    const int64_t at =
        static_cast<int64_t>(kSystemAreaSize) + off + static_cast<int64_t>(*found) - 1;
    if (ReadImageBytes(image, static_cast<uint64_t>(at), descriptor) < descriptor.size()) {
      return ScanResult::kNone;
    }
    ByteReader in(descriptor);
    if (IsDescriptor(in, kVdTypePrimary)) {
      const int64_t from_system_area = at - static_cast<int64_t>(kSystemAreaSize);
      if (from_system_area < 0 || from_system_area >= kScanRange) return ScanResult::kNone;
      *position = static_cast<uint64_t>(at);
      return ScanResult::kPrimary;
    }
    // Another descriptor: the next window begins 2048 bytes after its type byte.
    off = at - static_cast<int64_t>(kSystemAreaSize) + static_cast<int64_t>(kDescriptorSize);
    if (off >= kScanRange + static_cast<int64_t>(kDescriptorSize)) return ScanResult::kNone;
  }
}

// Sets the sector size and the origin from the primary descriptor at position. False when the
// sector size makes no sense.
bool SettleSectorLayout(DiscImage& image, uint64_t position) {
  Descriptor descriptor;
  if (ReadImageBytes(image, position, descriptor) < descriptor.size()) return false;
  uint32_t size = ByteReader(descriptor).U16LeAt(kPvdLogicalBlockSize);
  HeapBuffer probe(&image.heap, kSectorSizeProbe);
  // Just past the primary's identifier and version byte.
  const size_t got = ReadImageBytes(image, position + 6, probe.span());
  uint64_t origin = 0;
  if (got > 0) {
    const std::optional<size_t> next = FindIdentifier(probe.span().first(got));
    if (next) size = static_cast<uint32_t>(*next + 5);
    if (size < kMinSectorSize) return false;
    origin = position % size;
  }
  if (size < kMinSectorSize) return false;
  if (position == (kFirstDescriptorSector + kPregapSectors) * size + origin) {
    // The descriptor lies in sector 166 of the file: 150 sectors of pregap precede the data.
    origin += kPregapSectors * size;
  } else if (origin > kMaxInSectorOrigin) {
    origin = 0;
  }
  image.sector_size = size;
  image.in_sector_origin = static_cast<uint32_t>(origin);
  image.scan_offset = static_cast<uint32_t>(position - kSystemAreaSize);
  return true;
}

// Picks the volume's Joliet descriptor: the first supplementary descriptor with a root directory
// in the descriptor set that starts at the volume's primary descriptor (sector n). The set lies
// within the volume's space, which the mastering tools count from the volume's own start in
// later sessions: so the bound is taken from n, or the Joliet tree of every session but the
// first would be missed.
void ChooseJoliet(DiscImage& image, uint64_t n, DiscVolume& volume) {
  const uint32_t space = ByteReader(volume.descriptor).U32LeAt(kPvdVolumeSpaceSize);
  Descriptor descriptor;
  for (uint64_t m = n; m - n < space && m - n < kMaxDescriptorSet; ++m) {
    if (ReadSector(image, m, descriptor) < descriptor.size()) return;
    ByteReader in(descriptor);
    if (!in.MatchesAt(kVdStandardIdentifier, kStandardIdentifier)) return;
    if (in.U8At(kVdType) == kVdTypeSupplementary && in.U8At(kVdVersion) != kVdVersionEnhanced &&
        in.U32LeAt(kPvdRootDirectoryRecord + kDrExtent) != 0 &&
        in.U32LeAt(kPvdRootDirectoryRecord + kDrDataLengthLe) != 0) {
      volume.descriptor = descriptor;
      volume.joliet = true;
      return;
    }
  }
}

// Looks for a volume from sector first on (at that sector only when one_sector). Returns the
// sector where one was found, with the volume in *candidate.
std::optional<uint64_t> SearchVolume(DiscImage& image, uint64_t first, bool one_sector,
                                     DiscVolume* candidate) {
  *candidate = DiscVolume(&image.heap);
  const uint64_t limit = kVolumeSearchSpan / image.sector_size;
  for (uint64_t n = first, i = 0;; ++n, ++i) {
    if (i >= limit) return std::nullopt;
    if (ReadSector(image, n, candidate->descriptor) < kDescriptorSize) return std::nullopt;
    ByteReader in(candidate->descriptor);
    if (IsDescriptor(in, kVdTypePrimary)) {
      i = 0;
      // A primary descriptor counts only when the first block of its root directory can be read.
      HeapBuffer root_block(&image.heap, in.U16LeAt(kPvdLogicalBlockSize));
      if (ReadSector(image, in.U32LeAt(kPvdRootDirectoryRecord + kDrExtent), root_block.span()) ==
          root_block.span().size()) {
        candidate->sector = n;
        ChooseJoliet(image, n, *candidate);
        ReadBootCatalogue(image, n, *candidate);
        return n;
      }
    } else if (IsXboxDescriptor(candidate->descriptor)) {
      candidate->xbox = true;
      candidate->sector = n;
      return n;
    }
    if (one_sector) return std::nullopt;
  }
}

void FindVolumes(DiscImage& image) {
  DiscVolume candidate(&image.heap);
  std::optional<uint64_t> found = SearchVolume(image, 0, false, &candidate);
  while (found && image.volumes.size() < kMaxVolumes) {
    const uint64_t s = *found;
    image.volumes.push_back(std::move(candidate));
    // A volume that claims no space (an Xbox descriptor does not fill the field) would be found
    // again and again: the search moves on from the next sector instead.
    const uint32_t space = ByteReader(image.volumes.back().descriptor).U32LeAt(kPvdVolumeSpaceSize);
    const uint64_t next = space != 0 ? s + space : s + 1;
    if (SearchVolume(image, s + kFirstDescriptorSector, true, &candidate)) {
      image.volumes.push_back(std::move(candidate));
    }
    found = SearchVolume(image, next, false, &candidate);
  }
}

// Adds the Xbox game partition of an image whose 2048-byte sectors start at byte 0, when one lies
// at a place the discs use and no volume found so far is one. True when it was added.
bool AddXboxGamePartition(DiscImage& image) {
  if (image.sector_size != kXboxSectorSize || SectorPosition(image, 0) != 0) return false;
  for (const DiscVolume& volume : image.volumes) {
    if (volume.xbox) return false;
  }
  DiscVolume candidate(&image.heap);
  for (const uint64_t partition : kXboxGamePartitions) {
    const uint64_t at = partition + kXboxDescriptorOffset;
    if (at + kDescriptorSize > image.source_size) continue;
    if (ReadImageBytes(image, at, candidate.descriptor) < kDescriptorSize) continue;
    if (!IsXboxDescriptor(candidate.descriptor)) continue;
    candidate.xbox = true;
    candidate.sector = at / kXboxSectorSize;
    image.volumes.push_back(std::move(candidate));
    return true;
  }
  return false;
}

std::unique_ptr<DiscImage> Open(std::unique_ptr<io::RandomAccessSource> source) {
  auto image = std::make_unique<DiscImage>(std::move(source));
  image->utf8_names = SwitchOn(kUtf8Switch);
  const uint64_t size = std::min<uint64_t>(image->source_size, uint64_t{1} << 60);
  image->walk_budget = 2 * size + kWalkBudgetSlack;

  std::array<std::byte, kProbeSize> start;
  if (ReadImageBytes(*image, 0, start) < start.size()) return nullptr;
  if (StartsWithNoCase(start, "mz") || StartsWithNoCase(start, "pk") ||
      StartsWithNoCase(start, "rar")) {
    return nullptr;
  }
  uint64_t primary = 0;
  switch (ScanForPrimary(*image, &primary)) {
    case ScanResult::kNone:
      // No ISO 9660 volume: an Xbox game partition alone, or a dump whose video partition is not
      // readable, is still an image.
      image->sector_size = kXboxSectorSize;
      image->in_sector_origin = 0;
      image->scan_offset = 0;
      return AddXboxGamePartition(*image) ? std::move(image) : nullptr;
    case ScanResult::kUdf:
      return image;
    case ScanResult::kPrimary:
      break;
  }
  if (!SettleSectorLayout(*image, primary)) return nullptr;
  FindVolumes(*image);
  AddXboxGamePartition(*image);
  if (image->volumes.empty()) return nullptr;
  LoadUdfBridge(*image);
  return image;
}

}  // namespace

std::unique_ptr<DiscImage> OpenDiscImage(std::unique_ptr<io::RandomAccessSource> source) {
  if (source == nullptr) return nullptr;
  try {
    return Open(std::move(source));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<DiscImage> OpenDiscImage(std::string_view path) {
  Result<std::unique_ptr<io::FileSource>> file = io::FileSource::Open(path);
  if (!file.ok()) return nullptr;
  return OpenDiscImage(std::move(file).value());
}

}  // namespace lumatree::discimage
