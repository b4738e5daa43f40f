// The time a host on Linux is given for an entry: the list's DOS time word, which is local time,
// as seconds since 1970 (the 32-bit FileTime of the records). The module and the `lumatree`
// command convert through this one definition, so that a search prints the times a listing does.
#ifndef LUMATREE_HOST_TIME_H_
#define LUMATREE_HOST_TIME_H_

#include <time.h>

#include <array>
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

}  // namespace host_time_detail

// Local calendar fields (normalised as mktime normalises them) to seconds since 1970, the same
// answer every time. mktime alone is not: for a time that a clock change makes happen twice, the
// C library picks the one nearer its last answer, so a list's times would depend on the entries
// before them. Here a time that happens twice is the first of the two, and one that the change
// skips is read in standard time (and so shown an hour later, as the clock then read).
inline int64_t LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second) {
  using host_time_detail::LocalFieldsOf;
  using host_time_detail::MakeTime;
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const int64_t standard = MakeTime(fields, 0);
  const int64_t summer = MakeTime(fields, 1);
  struct tm seen;
  const bool summer_real = summer != -1 && LocalFieldsOf(static_cast<time_t>(summer), &seen) &&
                           seen.tm_isdst > 0;
  const bool standard_real = standard != -1 &&
                             LocalFieldsOf(static_cast<time_t>(standard), &seen) &&
                             seen.tm_isdst == 0;
  if (summer_real && (!standard_real || summer < standard)) return summer;
  return standard != -1 ? standard : MakeTime(fields, -1);
}

#if !defined(_WIN32)
// The FileTime a Linux host gets for a time word: the start of the word's hour in local time plus
// its minutes and seconds, kept within what 32 bits hold (1970 to 2038); -1 when the word says
// no time is known.
//
// Conversions cost a time zone lookup, and lists hold few distinct days: the start of each day is
// kept per thread, keyed by the date bits of the word, with whether the day has one offset all
// through (no clock change), when its hours follow by arithmetic. Other days, and the hours above
// 23 that the word can hold, take the conversion of their own hour.
inline int32_t HostFileTime(uint32_t dos_time) {
  if (dos_time == kUnknownDosTime) return -1;
  struct DayStart {
    uint32_t key = 0xFFFFFFFFu;
    bool uniform = false;
    int64_t start = 0;
  };
  thread_local std::array<DayStart, 4096> days;
  const DosTimeFields f = UnpackDosTime(dos_time);
  const uint32_t key = dos_time >> 16;
  DayStart& day = days[key % days.size()];
  if (day.key != key) {
    day.key = key;
    day.start = LocalTimeToUnix(f.year, f.month, f.day, 0, 0, 0);
    day.uniform = LocalTimeToUnix(f.year, f.month, f.day, 23, 0, 0) == day.start + 23 * 3600;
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
