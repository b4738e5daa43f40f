// Local time on POSIX: localtime_r and mktime, in the zone TZ names.
#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace lumatree::platform {

namespace {

// Every zone's offset is a multiple of 15 minutes and changes only at such a boundary, so the
// local time of any moment is the local time of the start of its quarter hour plus the seconds
// since. Cataloguing a drive converts a time per file; the quarter hours repeat a lot.
constexpr int64_t kQuarterHour = 900;

struct QuarterHourCache {
  int64_t quarter = INT64_MIN;
  LocalTime start;
};

bool ConvertWithLibrary(int64_t unix_time, LocalTime* out) {
  const time_t t = static_cast<time_t>(unix_time);
  struct tm fields;
  if (localtime_r(&t, &fields) == nullptr) return false;
  out->year = fields.tm_year + 1900;
  out->month = fields.tm_mon + 1;
  out->day = fields.tm_mday;
  out->hour = fields.tm_hour;
  out->minute = fields.tm_min;
  out->second = fields.tm_sec;
  return true;
}

}  // namespace

bool ToLocalTime(int64_t unix_time, LocalTime* out) {
  thread_local QuarterHourCache cache;
  // So far back that the quarter's start would not fit in 64 bits: no calendar reaches it anyway.
  if (unix_time < INT64_MIN + kQuarterHour) return ConvertWithLibrary(unix_time, out);
  int64_t quarter = unix_time / kQuarterHour;
  if (unix_time % kQuarterHour < 0) --quarter;
  if (quarter != cache.quarter) {
    if (!ConvertWithLibrary(quarter * kQuarterHour, &cache.start)) return false;
    // A leap second or an odd zone would not start the quarter on a whole minute: no shortcut.
    if (cache.start.second != 0 || cache.start.minute % 15 != 0) {
      cache.quarter = INT64_MIN;
      return ConvertWithLibrary(unix_time, out);
    }
    cache.quarter = quarter;
  }
  const int64_t into = unix_time - quarter * kQuarterHour;
  *out = cache.start;
  out->minute += static_cast<int>(into / 60);
  out->second = static_cast<int>(into % 60);
  return true;
}

int64_t FromLocalTime(const LocalTime& local) {
  struct tm fields = {};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&fields));
}

}  // namespace lumatree::platform
