// Reading the values of the search commands' options: sizes with units, and dates.
#ifndef LUMATREE_TOOLS_LUMATREE_QUERY_OPTIONS_H_
#define LUMATREE_TOOLS_LUMATREE_QUERY_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "outcome.h"

namespace lumatree::cli {

// A size in bytes: digits with an optional unit k, M, G or T (powers of 1024, either case).
// Fails (a usage outcome naming option) on anything else or a size beyond 64 bits.
Outcome ParseByteCount(std::string_view text, std::string_view option, uint64_t* bytes);

// A size condition: "+N" (more than N bytes), "-N" (less than N) or "N" (exactly N).
struct SizeCondition {
  enum class Compare { kMore, kLess, kEqual } compare = Compare::kEqual;
  uint64_t bytes = 0;
  bool Holds(uint64_t size) const {
    switch (compare) {
      case Compare::kMore:
        return size > bytes;
      case Compare::kLess:
        return size < bytes;
      case Compare::kEqual:
        break;
    }
    return size == bytes;
  }
};
Outcome ParseSizeCondition(std::string_view text, SizeCondition* condition);

// A local date and time in ISO form: "2013-09-01", "2013-09-01T10:05", "2013-09-01 10:05:02"
// (a missing time is midnight), as seconds since 1970.
Outcome ParseLocalDate(std::string_view text, std::string_view option, int64_t* unix_time);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_QUERY_OPTIONS_H_
