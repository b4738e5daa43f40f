// List lines whose name is long: a line is put together on the stack when it fits there and in
// the output string otherwise, and both must print what printf prints, up to the longest path.
#include "listfile/list_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_time.h"
#include "settings/settings.h"

namespace lumatree {
namespace {

TEST(AppendListLineTest, LongNamesPrintWhatPrintfPrints) {
  const uint32_t t = PackDosTime(2013, 9, 8, 7, 5, 4);
  std::vector<std::string> formats;
  for (int columns : {1, 2, 8}) {
    Settings settings;
    settings.ColumnsToList = columns;
    settings.ZerosInHours = true;
    settings.InvalidateLineFormat();
    formats.push_back(settings.GetLineFormat());
  }
  for (const std::string& format : formats) {
    // Around the size of the stack buffer, and up to the longest path and beyond.
    for (const size_t length : {0, 1, 400, 450, 470, 480, 490, 500, 510, 520, 1000, 8191, 9000}) {
      SCOPED_TRACE(format + " " + std::to_string(length));
      const std::string prefix(length / 3, 'p');
      const std::string name(length - prefix.size(), 'n');
      const DosTimeFields f = UnpackDosTime(t);
      std::vector<char> expected(3 * length + 256);
      std::snprintf(expected.data(), expected.size(), format.c_str(), (prefix + name).c_str(),
                    12345678901ull, f.year, f.month, f.day, f.hour, f.minute, f.second);
      std::string want(expected.data());
      want.insert(want.size() - 1, "\r");
      std::string line = "before ";
      AppendListLine(&line, format, prefix, name, 12345678901ull, t);
      ASSERT_EQ(line, "before " + want);
    }
  }
  // A name printed three times takes three times the room.
  for (const size_t length : {100, 160, 170, 200, 3000}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    std::string line;
    AppendListLine(&line, "%s|%s|%llu|%s\n", "", name, 7, t);
    ASSERT_EQ(line, name + "|" + name + "|7|" + name + "\r\n");
  }
}

}  // namespace
}  // namespace lumatree
