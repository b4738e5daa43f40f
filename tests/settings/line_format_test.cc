/*
 * Checks the printf format that Settings builds from the number of columns and the leading-zero
 * flags. The format is cached, so a test sets its fields, calls InvalidateLineFormat and only then
 * reads the result, either as text or through one printed line. The last test leaves that call out
 * once to show that the old format then stays.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "settings/settings.h"

namespace lumatree {
namespace {

// One line printed through the format, with the arguments every writer passes.
std::string PrintLine(Settings& settings, const char* name, unsigned long long size, int year,
                      int month, int day, int hour, int minute, int second) {
  // One argument list serves all column counts, since printf ignores arguments beyond those its
  // format uses. Their order and types must match the full format; size is unsigned long long for
  // %llu.
  char line[8192];
  std::snprintf(line, sizeof line, settings.GetLineFormat().c_str(), name, size, year, month, day,
                hour, minute, second);
  return line;
}

TEST(LineFormat, ColumnsChooseTheLeadingPieces) {
  const char* const expected[] = {
      "readme.txt\t\n",
      "readme.txt\t1234\n",
      "readme.txt\t1234\t2013\n",
      "readme.txt\t1234\t2013.9\n",
      "readme.txt\t1234\t2013.9.8\n",
      "readme.txt\t1234\t2013.9.8\t7\n",
      "readme.txt\t1234\t2013.9.8\t7:5\n",
      "readme.txt\t1234\t2013.9.8\t7:5.4\n",
  };
  Settings settings;
  // The first entry belongs to one column. It still has the tab after the name, which is present
  // in every format.
  for (int columns = 1; columns <= 8; ++columns) {
    SCOPED_TRACE(columns);
    settings.ColumnsToList = columns;
    settings.InvalidateLineFormat();
    EXPECT_EQ(PrintLine(settings, "readme.txt", 1234, 2013, 9, 8, 7, 5, 4), expected[columns - 1]);
  }
}

TEST(LineFormat, EachZeroFlagPadsOnlyItsOwnColumn) {
  const struct {
    bool Settings::*flag;
    const char* format;
  } cases[] = {
      {&Settings::ZerosInMonths, "%s\t%llu\t%d.%02d.%d\t%d:%d.%d\n"},
      {&Settings::ZerosInDays, "%s\t%llu\t%d.%d.%02d\t%d:%d.%d\n"},
      {&Settings::ZerosInHours, "%s\t%llu\t%d.%d.%d\t%02d:%d.%d\n"},
      {&Settings::ZerosInMinutes, "%s\t%llu\t%d.%d.%d\t%d:%02d.%d\n"},
      {&Settings::ZerosInSeconds, "%s\t%llu\t%d.%d.%d\t%d:%d.%02d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // A new object for each case keeps the flags from adding up. ColumnsToList is left at its
    // default, and the expected formats show that this means all eight columns.
    Settings settings;
    settings.*c.flag = true;
    settings.InvalidateLineFormat();
    EXPECT_EQ(settings.GetLineFormat(), c.format);
  }
}

TEST(LineFormat, AllZerosAndLargeSizes) {
  Settings settings;
  settings.ZerosInMonths = settings.ZerosInDays = settings.ZerosInHours = true;
  settings.ZerosInMinutes = settings.ZerosInSeconds = true;
  settings.InvalidateLineFormat();
  EXPECT_EQ(PrintLine(settings, "readme.txt", 1234, 2013, 9, 8, 7, 5, 4),
            "readme.txt\t1234\t2013.09.08\t07:05.04\n");
  // 5000000000 does not fit in 32 bits, so a narrower size conversion would print another number.
  EXPECT_EQ(PrintLine(settings, "big.iso", 5000000000ull, 2013, 9, 8, 7, 5, 4),
            "big.iso\t5000000000\t2013.09.08\t07:05.04\n");
}

TEST(LineFormat, IsCachedUntilInvalidated) {
  Settings settings;
  settings.ColumnsToList = 7;
  settings.InvalidateLineFormat();
  // Kept as a copy, so the later comparisons cannot follow a change of the cached string.
  const std::string seven = settings.GetLineFormat();
  EXPECT_EQ(seven, "%s\t%llu\t%d.%d.%d\t%d:%d\n");
  // Seconds are not among seven columns, so their flag changes nothing.
  settings.ZerosInSeconds = true;
  settings.InvalidateLineFormat();
  EXPECT_EQ(settings.GetLineFormat(), seven);
  // Without an invalidation the cached format stays, whatever the fields say.
  settings.ColumnsToList = 2;
  EXPECT_EQ(settings.GetLineFormat(), seven);
  settings.InvalidateLineFormat();
  EXPECT_EQ(settings.GetLineFormat(), "%s\t%llu\n");
}

}  // namespace
}  // namespace lumatree
