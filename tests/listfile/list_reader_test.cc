#include "listfile/list_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_time.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::TempDir;
using testing::WriteFile;
using namespace std::string_literals;

constexpr int kUntouched = 0x7777;

struct Entry {
  std::string name;
  uint64_t size;
  uint32_t time;
  int attr;
  std::string last_entry_name;
};

class ListReaderTest : public ::testing::Test {
 protected:
  // Reads every entry of a list holding `text` through ReadHeaderEx.
  std::vector<Entry> ReadAll(const std::string& text, bool loading = false) {
    WriteFile(dir_.File("list.lst"), text);
    int open_result = -1;
    std::unique_ptr<ListStream> stream =
        OpenListFile(state_, platform::CorePath(dir_.File("list.lst")), 0, &open_result);
    EXPECT_TRUE(stream != nullptr);
    if (!stream) return {};
    state_.LoadingList = loading;
    std::vector<Entry> entries;
    for (;;) {
      HeaderRecordEx header;
      std::memset(&header, 0x55, sizeof header);
      header.FileAttr = kUntouched;
      const int result = ReadHeaderEx(state_, *stream, &header);
      if (result == kPackerEndArchive) break;
      EXPECT_EQ(result, kPackerOk);
      EXPECT_EQ(header.HostOS, 0);
      const char* comment_buffer = header.CmtBuf;  // packed: no reference to the member
      EXPECT_EQ(comment_buffer, nullptr);
      EXPECT_EQ(header.Reserved[0], 0);
      EXPECT_EQ(header.Reserved[1023], 0);
      entries.push_back({header.FileName, (uint64_t{header.UnpSizeHigh} << 32) | header.UnpSize,
                         static_cast<uint32_t>(header.FileTime), header.FileAttr,
                         state_.LastEntryName});
      if (entries.size() > 100000) break;
    }
    // The end is sticky.
    HeaderRecordEx header;
    EXPECT_EQ(ReadHeaderEx(state_, *stream, &header), kPackerEndArchive);
    state_.LoadingList = false;
    return entries;
  }

  TempDir dir_;
  ModuleState state_;
};

TEST_F(ListReaderTest, EmptyFileAndSourcePathOnly) {
  EXPECT_TRUE(ReadAll("").empty());
  EXPECT_EQ(state_.SourcePathLine, "");
  EXPECT_TRUE(ReadAll("C:\\Data\\\r\n").empty());
  EXPECT_EQ(state_.SourcePathLine, "C:\\Data\\");
}

TEST_F(ListReaderTest, WrittenListReadsBack) {
  const std::vector<Entry> entries = ReadAll(
      "C:\\Data\\\r\n"
      "notes.txt\t120\t2013.9.18\t22:49.16\r\n"
      "photos\\\t0\t2013.9.1\t10:5.0\r\n"
      "a.jpg\t34567\t2013.9.1\t10:5.2\r\n"
      "photos\\pack.zip\\\t5000\t2013.8.30\t9:0.0\r\n"
      "readme.txt\t10\t2013.8.30\t8:59.58\r\n"
      "photos\\pack.zip\\docs\\\t0\t2013.8.29\t7:0.0\r\n"
      "x.txt\t99\t2013.8.29\t7:0.0\r\n");
  EXPECT_EQ(state_.SourcePathLine, "C:\\Data\\");
  ASSERT_EQ(entries.size(), 7u);
  const struct {
    const char* name;
    uint64_t size;
    uint32_t time;
    int attr;
  } expected[] = {
      {"notes.txt", 120, PackDosTime(2013, 9, 18, 22, 49, 16), 0},
      {"photos\\", 0, PackDosTime(2013, 9, 1, 10, 5, 0), 0x10},
      {"photos\\a.jpg", 34567, PackDosTime(2013, 9, 1, 10, 5, 2), 0},
      {"photos\\pack.zip\\", 5000, PackDosTime(2013, 8, 30, 9, 0, 0), kUntouched},
      {"photos\\pack.zip\\readme.txt", 10, PackDosTime(2013, 8, 30, 8, 59, 58), 0},
      {"photos\\pack.zip\\docs\\", 0, PackDosTime(2013, 8, 29, 7, 0, 0), 0x10},
      {"photos\\pack.zip\\docs\\x.txt", 99, PackDosTime(2013, 8, 29, 7, 0, 0), 0},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].size, expected[i].size);
    EXPECT_EQ(entries[i].time, expected[i].time);
    EXPECT_EQ(entries[i].attr, expected[i].attr);
  }
}

TEST_F(ListReaderTest, LineRules) {
  const struct {
    std::string text;
    std::vector<std::string> names;
    uint64_t first_size;
    uint32_t first_time;
    const char* source_path;
  } cases[] = {
      // No trailing backslash: an absolute file entry, not a source path.
      {"C:\\Data\r\n", {"Data"}, 0, kUnknownDosTime, ""},
      // A TAB makes any first line an entry.
      {"C:\\Data\\\t0\r\n", {"Data\\"}, 0, kUnknownDosTime, ""},
      // A name without TAB: a file of size 0 with no time.
      {"readme\n", {"readme"}, 0, kUnknownDosTime, ""},
      // Two and three columns: no time while browsing.
      {"a\t12\r\n", {"a"}, 12, kUnknownDosTime, ""},
      {"a\t12\t2013\r\n", {"a"}, 12, kUnknownDosTime, ""},
      // Four columns (up to the day's month) are not enough either; five are.
      {"a\t12\t2013.9\r\n", {"a"}, 12, kUnknownDosTime, ""},
      {"a\t12\t2013.9.8\r\n", {"a"}, 12, PackDosTime(2013, 9, 8, 0, 0, 0), ""},
      // Leading zeros and white space runs are accepted.
      {"a\t7  2013.09.08 07:05.04\n", {"a"}, 7, PackDosTime(2013, 9, 8, 7, 5, 4), ""},
      // A field that does not parse ends the fields.
      {"a\tx\t2013.9.8\r\n", {"a"}, 0, kUnknownDosTime, ""},
      {"a\t5\t2013-9-8\r\n", {"a"}, 5, kUnknownDosTime, ""},
      // Sizes above 4 GiB.
      {"big\t4294967301\r\n", {"big"}, 4294967301ull, kUnknownDosTime, ""},
      // A line starting with a TAB empties the current directory and reports nothing.
      {"d\\\t0\r\n\t0\r\nf\t1\r\n", {"d\\", "f"}, 0, kUnknownDosTime, ""},
      // Empty lines anywhere; LF and CR LF alike; a NUL ends the line.
      {"\r\n\nS:\\src\\\r\n\r\nd\\\n\nf\t1\r\ng\0junk\t9\r\n"s,
       {"d\\", "d\\f", "d\\g"},
       0,
       kUnknownDosTime,
       "S:\\src\\"},
      // A source path line is only the first non-empty line.
      {"a\t1\r\nC:\\x\\\r\nb\t2\r\n", {"a", "x\\", "x\\b"}, 1, kUnknownDosTime, ""},
      // Out-of-range fields spill into the neighbouring bits, unmasked.
      {"a\t1\t2013.9.8\t25:70.99\r\n", {"a"}, 1, PackDosTime(2013, 9, 8, 25, 70, 99), ""},
      // The lowest year a field holds wraps in the year's bits, as any other out of range.
      {"a\t1\t-2147483648.1.1\r\n", {"a"}, 1, 0x88210000u, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::vector<Entry> entries = ReadAll(c.text);
    std::vector<std::string> names;
    for (const Entry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    if (!entries.empty()) {
      EXPECT_EQ(entries[0].size, c.first_size);
      EXPECT_EQ(entries[0].time, c.first_time);
    }
    EXPECT_EQ(state_.SourcePathLine, c.source_path);
  }
}

TEST_F(ListReaderTest, DriveRootLines) {
  // As the first line, D:\ would name the catalogued directory; later it is a drive-root line.
  std::vector<Entry> entries = ReadAll("top\t1\r\nD:\\\r\nx.txt\t3\r\nD:\\dir\\\t0\r\ny\t1\r\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].name, "x.txt");
  EXPECT_EQ(entries[1].last_entry_name, "D:\\x.txt");
  EXPECT_EQ(entries[2].name, "dir\\");
  EXPECT_EQ(entries[3].name, "dir\\y");
  EXPECT_EQ(entries[3].last_entry_name, "D:\\dir\\y");

  // While a list is loaded into a tree the drive root stays in the name.
  entries = ReadAll("top\t1\r\nD:\\\r\nx.txt\t3\r\n", /*loading=*/true);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "D:\\x.txt");
}

TEST_F(ListReaderTest, LoadingPacksTheYearAndWidensTheColumnCount) {
  state_.Settings.ColumnsToList = 1;
  state_.Settings.LoadSettings();  // what OpenListFile does; loading resets the count first
  std::vector<Entry> entries;
  {
    WriteFile(dir_.File("l.lst"), "a\r\nb\t1\t2013\r\nc\t1\t2013.9.8\t7:5.4\r\n");
    int open_result = 0;
    auto stream = OpenListFile(state_, platform::CorePath(dir_.File("l.lst")), 0, &open_result);
    ASSERT_TRUE(stream);
    state_.LoadingList = true;
    state_.Settings.ColumnsToList = 1;
    HeaderRecordEx header;
    std::vector<int> columns;
    while (ReadHeaderEx(state_, *stream, &header) == kPackerOk) {
      entries.push_back({header.FileName, header.UnpSize, static_cast<uint32_t>(header.FileTime),
                         header.FileAttr, ""});
      columns.push_back(state_.Settings.ColumnsToList);
    }
    EXPECT_EQ(columns, (std::vector<int>{1, 3, 8}));
  }
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].time, kUnknownDosTime);
  EXPECT_EQ(entries[1].time, PackDosTime(2013, 0, 0, 0, 0, 0));
  EXPECT_EQ(entries[2].time, PackDosTime(2013, 9, 8, 7, 5, 4));
}

TEST_F(ListReaderTest, LongLinesAreCutNeverOverflow) {
  // A 10,000-character name: its first 8191 characters are one line (a file, cut to 1023
  // characters in the record), the rest the next line.
  const std::string name(10000, 'n');
  std::vector<Entry> entries = ReadAll(name + "\t5\r\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, std::string(1023, 'n'));
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(entries[1].name, std::string(1023, 'n'));
  EXPECT_EQ(entries[1].size, 5u);

  // A directory path that fills the record: the file after it is cut to the same 1023.
  const std::string dir(1500, 'd');
  entries = ReadAll(dir + "\\\t0\r\nfile.txt\t1\r\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, std::string(1023, 'd'));
  EXPECT_EQ(entries[1].name.size(), 1023u);
}

TEST_F(ListReaderTest, ClassicRecord) {
  WriteFile(dir_.File("c.lst"), "a\t1\r\nD:\\\r\n" + std::string(300, 'x') +
                                    "\t5000000000\r\nsmall\t12\t2013.9.8\t7:5.4\r\n" +
                                    "neg\t-5\r\n");
  int open_result = 0;
  auto stream = OpenListFile(state_, platform::CorePath(dir_.File("c.lst")), 0, &open_result);
  ASSERT_TRUE(stream);
  state_.LoadingList = true;  // never applies to the classic record: the drive root still goes
  HeaderRecord header;
  ASSERT_EQ(ReadHeader(state_, *stream, &header), kPackerOk);
  ASSERT_EQ(ReadHeader(state_, *stream, &header), kPackerOk);
  EXPECT_EQ(std::string(header.FileName), std::string(256, 'x'));  // 259 less "D:\"
  EXPECT_EQ(header.UnpSize, 2147483647);
  EXPECT_EQ(header.FileTime, -1);
  ASSERT_EQ(ReadHeader(state_, *stream, &header), kPackerOk);
  EXPECT_STREQ(header.FileName, "small");
  EXPECT_EQ(header.UnpSize, 12);
  EXPECT_EQ(static_cast<uint32_t>(header.FileTime), PackDosTime(2013, 9, 8, 7, 5, 4));
  ASSERT_EQ(ReadHeader(state_, *stream, &header), kPackerOk);
  EXPECT_EQ(header.UnpSize, -5);
  EXPECT_EQ(ReadHeader(state_, *stream, &header), kPackerEndArchive);
  EXPECT_EQ(ReadHeader(state_, *stream, &header), kPackerEndArchive);
  state_.LoadingList = false;
}

TEST_F(ListReaderTest, OpenFailuresLeaveTheReaderAlone) {
  state_.ReaderDirectory = "keep\\";
  state_.SourcePathLine = "C:\\keep\\";
  int open_result = 0;
  EXPECT_FALSE(OpenListFile(state_, platform::CorePath(dir_.File("missing.lst")), 0, &open_result));
  EXPECT_EQ(open_result, kPackerEOpen);
  WriteFile(dir_.File("x.lst"), "a\r\n");
  for (int mode : {2, -1, 100}) {
    SCOPED_TRACE(mode);
    open_result = 0;
    EXPECT_FALSE(OpenListFile(state_, platform::CorePath(dir_.File("x.lst")), mode, &open_result));
    EXPECT_EQ(open_result, kPackerNotSupported);
  }
  EXPECT_EQ(state_.ReaderDirectory, "keep\\");
  EXPECT_EQ(state_.SourcePathLine, "C:\\keep\\");
  // A folder is not a list file.
  EXPECT_FALSE(OpenListFile(state_, platform::CorePath(dir_.path()), 0, &open_result));
  EXPECT_EQ(open_result, kPackerEOpen);
}

TEST_F(ListReaderTest, AnyBytesReadSafely) {
  std::mt19937 random(7);
  const char alphabet[] = "ab\\:\t\r\n.0123456789 \0\xff";
  for (int round = 0; round < 50; ++round) {
    std::string text;
    const size_t length = random() % 20000;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    for (const Entry& e : ReadAll(text)) {
      ASSERT_LE(e.name.size(), 1023u);
      ASSERT_LE(state_.ReaderDirectory.size(), 1023u);
    }
  }
}

}  // namespace
}  // namespace lumatree
