// Local time on Windows: the C run-time's 64-bit localtime and mktime, which follow the system's
// time zone; or TZ when it is set, but then with the US rules for summer time whatever the zone
// (the tests clear it and pin the system's zone instead).
#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace lumatree::platform {

bool ToLocalTime(int64_t unix_time, LocalTime* out) {
  const __time64_t t = static_cast<__time64_t>(unix_time);
  struct tm fields;
  if (_localtime64_s(&fields, &t) != 0) return false;
  out->year = fields.tm_year + 1900;
  out->month = fields.tm_mon + 1;
  out->day = fields.tm_mday;
  out->hour = fields.tm_hour;
  out->minute = fields.tm_min;
  out->second = fields.tm_sec;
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
  return static_cast<int64_t>(_mktime64(&fields));
}

}  // namespace lumatree::platform
