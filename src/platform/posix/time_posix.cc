// Local time on POSIX: localtime_r and mktime, in the zone TZ names.
#include <ctime>

#include "platform/platform.h"

namespace lumatree::platform {

bool ToLocalTime(int64_t unix_time, LocalTime* out) {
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
