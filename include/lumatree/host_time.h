// The time a host on Linux is given for an entry: the list's DOS time word, which is local time,
// as seconds since 1970 (the 32-bit FileTime of the records). The module and the `lumatree`
// command convert through this one definition, so that a search prints the times a listing does.
#ifndef LUMATREE_HOST_TIME_H_
#define LUMATREE_HOST_TIME_H_

#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include "lumatree/list_format.h"

namespace lumatree {

namespace host_time_detail {

inline bool LocalFieldsOf(time_t when, struct tm* fields) {
#if defined(_WIN32)
  return localtime_s(fields, &when) == 0;
#else
  return localtime_r(&when, fields) != nullptr;
#endif
}

inline int64_t MakeTime(struct tm fields, int is_dst) {
  fields.tm_isdst = is_dst;
#if defined(_WIN32)
  return static_cast<int64_t>(_mktime64(&fields));
#else
  return static_cast<int64_t>(mktime(&fields));
#endif
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (H. Hinnant's algorithm).
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The zone's offset from UTC at when, in seconds; false when the system cannot say.
inline bool OffsetAt(int64_t when, int64_t* offset) {
  struct tm local;
  if (!LocalFieldsOf(static_cast<time_t>(when), &local)) return false;
  const int64_t as_utc =
      DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  *offset = as_utc - when;
  return true;
}

}  // namespace host_time_detail

// Local calendar fields (normalised as mktime normalises them) to seconds since 1970, the same
// answer every time. mktime alone is not: for a time that a clock change makes happen twice, the
// C library picks the one nearer its last answer, so a list's times would depend on the entries
// before them. Here a time that happens twice is the first of the two, and one that the change
// skips is read in standard time (and so shown an hour later, as the clock then read).
inline int64_t LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second) {
  using host_time_detail::DaysFromCivil;
  using host_time_detail::LocalFieldsOf;
  using host_time_detail::MakeTime;
  using host_time_detail::OffsetAt;
  // Far from a clock change there is one answer, and the zone's offset there gives it. mktime is
  // asked only near one: where TZ is not set, mktime looks at the zone's file again on every call
  // (a stat: 12,600 of them for a catalogue of a million entries and 6,300 days, a fifth of the
  // time of browsing it).
  {
    // The fields as mktime normalises them: months beyond 1 to 12 carry into the year, the rest
    // count on linearly.
    const int64_t months = int64_t{month} - 1;
    const int64_t years = months >= 0 ? months / 12 : (months - 11) / 12;
    const int64_t local =
        (DaysFromCivil(int64_t{year} + years, static_cast<int>(months - years * 12) + 1, 1) +
         int64_t{day} - 1) *
            86400 +
        int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
    int64_t offset, at, before, after;
    if (OffsetAt(local, &offset)) {
      int64_t when = local - offset;
      if (OffsetAt(when, &at) && at != offset) {
        offset = at;
        when = local - offset;
      }
      if (OffsetAt(when, &at) && at == offset && OffsetAt(when - 3 * 3600, &before) &&
          OffsetAt(when + 3 * 3600, &after) && before == offset && after == offset) {
        return when;
      }
    }
  }
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Far from a clock change (the offset the same three hours before and after) the C library's
  // answer is the only one.
  const int64_t guess = MakeTime(fields, -1);
  int64_t before, after;
  if (guess != -1 && OffsetAt(guess - 3 * 3600, &before) && OffsetAt(guess + 3 * 3600, &after) &&
      before == after) {
    return guess;
  }
  const int64_t standard = MakeTime(fields, 0);
  const int64_t summer = MakeTime(fields, 1);
  struct tm seen;
  const bool summer_real =
      summer != -1 && LocalFieldsOf(static_cast<time_t>(summer), &seen) && seen.tm_isdst > 0;
  const bool standard_real =
      standard != -1 && LocalFieldsOf(static_cast<time_t>(standard), &seen) && seen.tm_isdst == 0;
  if (summer_real && (!standard_real || summer < standard)) return summer;
  return standard != -1 ? standard : guess;
}

#if !defined(_WIN32)
// The FileTime a Linux host gets for a time word: the start of the word's hour in local time plus
// its minutes and seconds, kept within what 32 bits hold (1970 to 2038); -1 when the word says
// no time is known.
//
// Conversions cost a time zone lookup, and lists hold few distinct days: the start of each day is
// kept, keyed by the date bits of the word, with whether the day has one offset all
// through (no clock change), when its hours follow by arithmetic. Other days, and the hours above
// 23 that the word can hold, take the conversion of their own hour. The slots hold 32 years of
// days without two sharing one.
//
// *as_written, when asked for, tells whether the time is shown in local time as the word's own
// fields (a real date and time of a day of one offset, before 2038): then those are what a
// conversion back to local time gives, and printing them needs no conversion.
inline int32_t HostFileTime(uint32_t dos_time, bool* as_written = nullptr) {
  if (as_written != nullptr) *as_written = false;
  if (dos_time == kUnknownDosTime) return -1;
  // One slot a day, shared by every thread (each filling its own cache made them queue for the
  // C library's zone lock), in one word: bits 0-16 the key + 1 (0: empty), bit 17 whether the day
  // has one offset, the rest the day's start + 2^45.
  static std::array<std::atomic<uint64_t>, 16384> days;
  constexpr int64_t kBias = int64_t{1} << 45;
  const DosTimeFields f = UnpackDosTime(dos_time);
  const uint32_t key = dos_time >> 16;
  std::atomic<uint64_t>& slot = days[key % days.size()];
  uint64_t word = slot.load(std::memory_order_relaxed);
  if ((word & 0x1FFFF) != key + 1) {
    const int64_t start = LocalTimeToUnix(f.year, f.month, f.day, 0, 0, 0);
    const bool uniform = LocalTimeToUnix(f.year, f.month, f.day, 23, 59, 59) == start + 86399;
    word = (key + 1) | (uniform ? uint64_t{1} << 17 : 0) |
           (static_cast<uint64_t>(start + kBias) << 18);
    slot.store(word, std::memory_order_relaxed);
  }
  struct {
    bool uniform;
    int64_t start;
  } const day = {(word & (uint64_t{1} << 17)) != 0, static_cast<int64_t>(word >> 18) - kBias};
  if (as_written != nullptr) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = f.year % 4 == 0 && (f.year % 100 != 0 || f.year % 400 == 0);
    *as_written = day.uniform && f.year < 2038 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
                  f.day <= kDays[f.month - 1] + (f.month == 2 && leap) && f.hour < 24 &&
                  f.minute < 60 && f.second < 60;
  }
  const int64_t hour_start = day.uniform && f.hour < 24
                                 ? day.start + f.hour * 3600
                                 : LocalTimeToUnix(f.year, f.month, f.day, f.hour, 0, 0);
  const int64_t t = hour_start + f.minute * 60 + f.second;
  if (t > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (t < 0) return 0;
  return static_cast<int32_t>(t);
}
#endif

}  // namespace lumatree

#endif  // LUMATREE_HOST_TIME_H_
