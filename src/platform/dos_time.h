// The DOS time word: the 32-bit packed date and time of the host's records and of the list tree.
//
//   bits 25-31 year - 1980 | 21-24 month | 16-20 day | 11-15 hour | 5-10 minute | 0-4 second / 2
//
// All 32 bits set means that no time is known.
#ifndef LUMATREE_PLATFORM_DOS_TIME_H_
#define LUMATREE_PLATFORM_DOS_TIME_H_

#include <cstdint>

namespace lumatree {

inline constexpr uint32_t kUnknownDosTime = 0xFFFFFFFFu;

// Packs the fields without masking them, in 32-bit arithmetic: a value out of its range spills
// into the neighbouring bits, as list files written by earlier versions expect.
constexpr uint32_t PackDosTime(int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second) {
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

struct DosTimeFields {
  int32_t year, month, day, hour, minute, second;
};

constexpr DosTimeFields UnpackDosTime(uint32_t t) {
  return DosTimeFields{static_cast<int32_t>(t >> 25) + 1980, static_cast<int32_t>((t >> 21) & 15),
                       static_cast<int32_t>((t >> 16) & 31), static_cast<int32_t>((t >> 11) & 31),
                       static_cast<int32_t>((t >> 5) & 63),  static_cast<int32_t>(t & 31) * 2};
}

// The DOS time word of a last-write time (seconds since 1970), in local time. Times before 1980
// are recorded as 1980-01-01 00:00:00 and times after 2107 as 2107-12-31 23:59:58, the range the
// word can hold.
uint32_t DosTimeOfFileTime(int64_t unix_time);

static_assert(PackDosTime(2013, 9, 18, 22, 49, 16) == 0x4332B628u);
static_assert(UnpackDosTime(PackDosTime(2013, 9, 18, 22, 49, 16)).second == 16);

}  // namespace lumatree

#endif  // LUMATREE_PLATFORM_DOS_TIME_H_
