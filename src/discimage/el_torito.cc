// The catalogue's layout, in 32-byte slots: the validation entry, the initial/default entry, then
// sections, each a header (indicator 90h when more headers follow, 91h for the last) with the
// number of its entries, followed by those entries. A bootable entry begins with 88h.
#include "discimage/el_torito.h"

#include <algorithm>
#include <optional>
#include <string>

#include "io/byte_reader.h"

namespace lumatree::discimage {
namespace {

using io::ByteReader;

using namespace iso9660;

constexpr size_t kBootSystemIdentifier = 7;
constexpr size_t kBootCatalogueSector = 71;

constexpr size_t kSlot = 32;
constexpr uint8_t kHeaderId = 0x01;
constexpr size_t kValidationKey = 30;  // 55h AAh
constexpr size_t kSectionCount = 2;    // in a section header
constexpr uint8_t kMoreSections = 0x90;
constexpr uint8_t kBootable = 0x88;
// Entry fields.
constexpr size_t kBootIndicator = 0;
constexpr size_t kBootMedia = 1;
constexpr size_t kSectorCount = 6;  // in 512-byte virtual sectors
constexpr size_t kLoadSector = 8;
// A catalogue is read at most this far (64 Ki slots), whatever its headers claim.
constexpr size_t kMaxCatalogueSize = 2 * 1024 * 1024;

constexpr uint32_t kVirtualSector = 512;
constexpr size_t kMbrPartition1Start = 454;
constexpr size_t kMbrPartition1Count = 458;
constexpr size_t kMbrSignature = 510;

constexpr char kBootFolder[] = "boot.images";

bool IsBootable(const BootEntry& entry) {
  return std::to_integer<uint8_t>(entry[kBootIndicator]) == kBootable;
}

// The catalogue, read a sector at a time as far as its slots are asked for.
class Catalogue {
 public:
  Catalogue(DiscImage& image, uint64_t sector)
      : image_(image), sector_(sector), data_(&image.heap) {}

  // A copy of the 32-byte slot at index; none when it cannot be read.
  std::optional<BootEntry> Slot(size_t index) {
    const size_t end = (index + 1) * kSlot;
    while (data_.size() < end && !ended_) {
      if (data_.size() + kDescriptorSize > kMaxCatalogueSize ||
          !ChargeWalkBudget(image_, kDescriptorSize)) {
        ended_ = true;
        break;
      }
      const size_t have = data_.size();
      data_.resize(have + kDescriptorSize);
      const size_t got = ReadSector(image_, sector_ + have / kDescriptorSize,
                                    std::span<std::byte>(data_).subspan(have));
      if (got < kDescriptorSize) {
        data_.resize(have + got);
        ended_ = true;
      }
    }
    if (data_.size() < end) return std::nullopt;
    BootEntry slot;
    std::copy_n(data_.begin() + static_cast<ptrdiff_t>(index * kSlot), kSlot, slot.begin());
    return slot;
  }

 private:
  DiscImage& image_;
  uint64_t sector_;
  std::pmr::vector<std::byte> data_;
  bool ended_ = false;
};

// The image's size in bytes: what the virtual sectors cover, or for a hard-disk image whose first
// sector holds a partition table, up to the end of its first partition.
uint32_t BootImageSize(DiscImage& image, std::span<const std::byte> entry) {
  ByteReader in(entry);
  const uint32_t by_count = uint32_t{in.U16LeAt(kSectorCount)} * kVirtualSector;
  if (in.U8At(kBootMedia) != 4) return by_count;
  std::array<std::byte, kVirtualSector> mbr;
  if (!ReadSectorRun(image, in.U32LeAt(kLoadSector), kDescriptorSize, mbr)) return by_count;
  ByteReader table(mbr);
  if (table.U8At(kMbrSignature) != 0x55 || table.U8At(kMbrSignature + 1) != 0xAA) return by_count;
  // In 32 bits, as the partition table counts.
  return (table.U32LeAt(kMbrPartition1Start) + table.U32LeAt(kMbrPartition1Count)) * kVirtualSector;
}

std::string BootImageName(uint8_t media, size_t k) {
  std::string number;
  number += static_cast<char>('0' + (k / 10) % 10);
  number += static_cast<char>('0' + k % 10);
  switch (media) {
    case 0:
      return "no_emul." + number;
    case 1:
      return "floppy_1.20." + number + ".ima";
    case 2:
      return "floppy_1.44." + number + ".ima";
    case 3:
      return "floppy_2.88." + number + ".ima";
    case 4:
      return "harddisk." + number;
    default:
      return ".unknown";
  }
}

uint32_t FloppySize(uint8_t media) {
  switch (media) {
    case 1:
      return 1228800;
    case 2:
      return 1474560;
    default:
      return 2949120;
  }
}

}  // namespace

void ReadBootCatalogue(DiscImage& image, uint64_t sector, DiscVolume& volume) {
  volume.boot_entries.clear();
  std::array<std::byte, kDescriptorSize> record;
  if (ReadSector(image, sector + 1, record) != record.size()) return;
  ByteReader boot(record);
  if (boot.U8At(kVdType) != kVdTypeBootRecord ||
      !boot.MatchesAt(kVdStandardIdentifier, kStandardIdentifier) || boot.U8At(kVdVersion) != 1 ||
      !boot.MatchesAt(kBootSystemIdentifier, kElToritoIdentifier)) {
    return;
  }
  Catalogue catalogue(image, boot.U32LeAt(kBootCatalogueSector));
  const std::optional<BootEntry> validation_entry = catalogue.Slot(0);
  const std::optional<BootEntry> default_entry = catalogue.Slot(1);
  const std::optional<BootEntry> first_header = catalogue.Slot(2);
  if (!first_header) return;
  ByteReader validation(*validation_entry);
  uint16_t sum = 0;
  for (size_t i = 0; i < kSlot; i += 2) sum = static_cast<uint16_t>(sum + validation.U16LeAt(i));
  if (validation.U8At(0) != kHeaderId || validation.U8At(kValidationKey) != 0x55 ||
      validation.U8At(kValidationKey + 1) != 0xAA || sum != 0) {
    return;
  }

  if (IsBootable(*default_entry)) volume.boot_entries.push_back(*default_entry);
  // The entries of a section follow its header; a header marked 90h has another after them. A
  // section that cannot be read whole is lost, with the sections after it.
  std::pmr::vector<BootEntry> section_entries(&image.heap);
  std::optional<BootEntry> header_slot = first_header;
  for (size_t header = 2;;) {
    ByteReader section(*header_slot);
    const uint8_t indicator = section.U8At(0);
    const size_t count = section.U16LeAt(kSectionCount);
    section_entries.clear();
    bool whole = true;
    for (size_t k = header + 1; k <= header + count && whole; ++k) {
      const std::optional<BootEntry> slot = catalogue.Slot(k);
      whole = slot.has_value();
      if (whole && IsBootable(*slot)) section_entries.push_back(*slot);
    }
    if (!whole) break;
    volume.boot_entries.insert(volume.boot_entries.end(), section_entries.begin(),
                               section_entries.end());
    header += count + 1;
    if (indicator != kMoreSections) break;
    header_slot = catalogue.Slot(header);
    if (!header_slot) break;
  }
}

void AddBootImages(DiscImage& image, uint32_t volume) {
  const std::pmr::vector<BootEntry>& boot_entries = image.volumes[volume].boot_entries;
  if (boot_entries.empty()) return;
  const uint32_t folder = AddDiscEntry(image, volume, DiscEntry::kTopLevel, kBootFolder, 0, 0,
                                       kDiscAttrArchive | kDiscAttrDirectory | kDiscAttrHidden);
  image.volumes[volume].boot_folder = folder;
  for (size_t k = 0; k < boot_entries.size(); ++k) {
    ByteReader entry(boot_entries[k]);
    const uint8_t media = entry.U8At(kBootMedia);
    uint32_t size;
    if (media >= 1 && media <= 3) {
      size = FloppySize(media);
    } else {
      size = BootImageSize(image, boot_entries[k]);
    }
    AddDiscEntry(image, volume, folder, BootImageName(media, k), size, 0, kDiscAttrArchive);
  }
}

}  // namespace lumatree::discimage
