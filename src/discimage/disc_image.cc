/*
 * Turns logical sector numbers into byte positions, reads them through the image's read-ahead and
 * keeps the byte budget that bounds the walks. RunFits only tests a run against image size and
 * budget; ReadSectorRun charges the budget and fills the buffer. The remaining functions check
 * recorded dates and append entries, whose returned index can serve as the parent of later ones.
 */
#include "discimage/disc_image.h"

#include <algorithm>

#include "platform/dos_time.h"

namespace lumatree::discimage {

uint64_t SectorPosition(const DiscImage& image, uint64_t sector) {
  const uint64_t origin =
      image.in_sector_origin != 0 ? image.in_sector_origin : uint64_t{image.scan_offset};
  return origin + uint64_t{image.sector_size} * sector;
}

size_t ReadImageBytes(DiscImage& image, uint64_t pos, std::span<std::byte> out) {
  // A failed read counts as nothing read: to the walks it is a sector that is not there.
  return image.read_ahead.Read(*image.source, pos, out);
}

size_t ReadSector(DiscImage& image, uint64_t sector, std::span<std::byte> out) {
  return ReadImageBytes(image, SectorPosition(image, sector), out);
}

bool ChargeWalkBudget(DiscImage& image, uint64_t bytes) {
  if (bytes > image.walk_budget) {
    // Emptied rather than left as it was, so that smaller charges after this one fail too.
    image.walk_budget = 0;
    return false;
  }
  image.walk_budget -= bytes;
  return true;
}

bool RunFits(const DiscImage& image, uint64_t first, uint32_t per_sector, uint64_t length) {
  if (per_sector == 0 || length > image.walk_budget) return false;
  if (length == 0) return true;
  // Length is not 0 here, so this cannot wrap. With 2048 bytes per sector, a length of 5000 gives
  // last = 4999: byte 903 of sector first + 2 must lie inside the image.
  const uint64_t last = length - 1;
  return SectorPosition(image, first + last / per_sector) + last % per_sector < image.source_size;
}

bool ReadSectorRun(DiscImage& image, uint64_t first, uint32_t per_sector,
                   std::span<std::byte> out) {
  // Charged in full before reading, so a run that fails midway still costs its whole length.
  if (per_sector == 0 || !ChargeWalkBudget(image, out.size())) return false;
  // Sectors that hold nothing but user data lie end to end: one read does.
  if (per_sector == image.sector_size) return ReadSector(image, first, out) == out.size();
  for (size_t done = 0, j = 0; done < out.size(); ++j) {
    const size_t n = std::min<size_t>(per_sector, out.size() - done);
    if (ReadSector(image, first + j, out.subspan(done, n)) != n) return false;
    done += n;
  }
  return true;
}

uint32_t RecordedDosTime(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return 0;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is known to be 1 to 12 by now, which keeps the index inside the table. 29 February
  // passes for 2000 but not for 2100.
  if (day > (month == 2 && leap ? 29 : kDays[month - 1])) return 0;
  return PackDosTime(year, month, day, hour, minute, second);
}

uint32_t AddDiscEntry(DiscImage& image, uint32_t volume, uint32_t parent, std::string_view name,
                      uint64_t size, uint32_t dos_time, uint8_t attributes) {
  DiscEntry entry;
  entry.size = size;
  // The entry points at the arena's copy, so the caller's buffer need not outlive this call.
  const std::string_view stored = image.names.Store(name);
  entry.name = stored.data();
  entry.name_length = static_cast<uint32_t>(stored.size());
  entry.parent = parent;
  entry.volume = volume;
  entry.dos_time = dos_time;
  entry.attributes = attributes;
  image.entries.push_back(entry);
  return static_cast<uint32_t>(image.entries.size() - 1);
}

}  // namespace lumatree::discimage
