// The DOS time word: the 32-bit packed date and time of the host's records and of the list tree.
//
//   bits 25-31 year - 1980 | 21-24 month | 16-20 day | 11-15 hour | 5-10 minute | 0-4 second / 2
//
// All 32 bits set means that no time is known.
#ifndef LUMATREE_PLATFORM_DOS_TIME_H_
#define LUMATREE_PLATFORM_DOS_TIME_H_

#include <cstdint>

#include "lumatree/list_format.h"

namespace lumatree {

// The DOS time word of a last-write time (seconds since 1970), in local time. Times before 1980
// are recorded as 1980-01-01 00:00:00 and times after 2107 as 2107-12-31 23:59:58, the range the
// word can hold.
uint32_t DosTimeOfFileTime(int64_t unix_time);

}  // namespace lumatree

#endif  // LUMATREE_PLATFORM_DOS_TIME_H_
