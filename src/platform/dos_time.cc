#include "platform/dos_time.h"

#include "platform/platform.h"

namespace lumatree {

uint32_t DosTimeOfFileTime(int64_t unix_time) {
  // A time the C library cannot convert lies billions of years away: clamped to the nearer end.
  platform::LocalTime t;
  const bool converted = platform::ToLocalTime(unix_time, &t);
  if (converted ? t.year < 1980 : unix_time < 0) return PackDosTime(1980, 1, 1, 0, 0, 0);
  if (!converted || t.year > 2107) return PackDosTime(2107, 12, 31, 23, 59, 58);
  return PackDosTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace lumatree
