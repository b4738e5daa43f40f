// The printf format of one list line. Every line gets the same arguments in the same order (name,
// 64-bit size, year, month, day, hour, minute, second); a format with fewer columns simply uses
// fewer of them, so the writer never needs to know the column count.
#include "settings/settings.h"

namespace lumatree {

const std::string& Settings::GetLineFormat() {
  if (!LineFormat.empty()) return LineFormat;
  const int32_t c = ColumnsToList;
  std::string format = "%s\t";
  if (c > 1) format += "%llu";
  if (c > 2) format += "\t%d";  // the year is never padded
  if (c > 3) format += ZerosInMonths ? ".%02d" : ".%d";
  if (c > 4) format += ZerosInDays ? ".%02d" : ".%d";
  if (c > 5) format += ZerosInHours ? "\t%02d" : "\t%d";
  if (c > 6) format += ZerosInMinutes ? ":%02d" : ":%d";
  if (c > 7) format += ZerosInSeconds ? ".%02d" : ".%d";
  format += "\n";
  LineFormat = std::move(format);
  return LineFormat;
}

}  // namespace lumatree
