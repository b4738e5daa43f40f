// The reader's operations: what an entry reports (date, size, attributes, name) and the results
// of reading past the end, of a null image and of an image that yields nothing readable.
#include "discimage/disc_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "discimage/iso_walk.h"
#include "platform/dos_time.h"

namespace lumatree::discimage {
namespace {

using testing::DirectoryRecord;
using testing::DirRecord;
using testing::FileRecord;
using testing::IsoImage;
using testing::OpenBytes;
using testing::PutU32Be;
using testing::PutU32Le;
using testing::ReadAll;
using testing::RecordDate;
using testing::Reported;

std::span<const std::byte> Bytes(const std::string& text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

TEST(DiscReaderTest, DateRule) {
  const struct {
    RecordDate date;
    uint32_t dos_time;
  } cases[] = {
      {{2001, 6, 30, 12, 0, 1}, PackDosTime(2001, 6, 30, 12, 0, 0)},
      {{1980, 1, 1, 0, 0, 0}, PackDosTime(1980, 1, 1, 0, 0, 0)},
      {{2107, 12, 31, 23, 59, 59}, PackDosTime(2107, 12, 31, 23, 59, 58)},
      {{2000, 2, 29, 8, 30, 0}, PackDosTime(2000, 2, 29, 8, 30, 0)},
      {{1975, 6, 30, 12, 0, 0}, 0},  // before the DOS range
      {{2108, 1, 1, 0, 0, 0}, 0},    // after it
      {{2001, 0, 30, 12, 0, 0}, 0},  // month 0
      {{2001, 13, 1, 12, 0, 0}, 0},
      {{2001, 2, 29, 12, 0, 0}, 0},  // not a leap year
      {{2001, 4, 31, 12, 0, 0}, 0},
      {{2001, 4, 0, 12, 0, 0}, 0},
      {{2001, 4, 1, 24, 0, 0}, 0},
      {{2001, 4, 1, 12, 60, 0}, 0},
      {{2001, 4, 1, 12, 0, 60}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.date.year << "-" << c.date.month << "-" << c.date.day << " " << c.date.hour
                 << ":" << c.date.minute << ":" << c.date.second);
    EXPECT_EQ(RecordDosTime(Bytes(FileRecord(30, 1, "A", c.date))), c.dos_time);
  }
  // The zone byte is not applied.
  std::string zoned = FileRecord(30, 1, "A");
  zoned[24] = 8;  // +2 hours
  EXPECT_EQ(RecordDosTime(Bytes(zoned)), PackDosTime(2001, 6, 30, 12, 0, 0));
}

TEST(DiscReaderTest, SizeRule) {
  std::string record = FileRecord(30, 3u << 30, "A");
  EXPECT_EQ(RecordSize(Bytes(record)), 3u << 30);  // 3 GiB, copies agreeing
  // 1 GiB little-endian, the big-endian copy holding 01 00 00 00: 5 GiB.
  record = FileRecord(30, 1u << 30, "A");
  PutU32Le(record, 14, 1);
  EXPECT_EQ(RecordSize(Bytes(record)), 5ull << 30);
  PutU32Be(record, 14, 1u << 30);
  EXPECT_EQ(RecordSize(Bytes(record)), 1u << 30);
}

TEST(DiscReaderTest, WhatEntriesReport) {
  std::string big = FileRecord(26, 1u << 30, "BIG.ISO;1");
  PutU32Le(big, 14, 1);
  const std::string long_name(200, 'L');
  IsoImage image(40);
  image.Primary(16, 20);
  image.Terminator(17);
  image.Directory(20, 20,
                  {DirectoryRecord(21, 2048, 0x03, "SECRET"), FileRecord(26, 9, "HIDDEN.TXT;1"),
                   big, DirRecord(22, long_name)});
  image.Directory(21, 20, {DirectoryRecord(26, 4, 0x01, "H;1")});
  // Six levels of 200-character names: the sixth one's path, 1205 characters, is reported cut to
  // 1023 (and it is not entered: what lies below would be reported under the same cut name).
  for (uint32_t k = 0; k < 5; ++k) image.Directory(22 + k, 21 + k, {DirRecord(23 + k, long_name)});
  image.Directory(27, 26, {FileRecord(26, 1, "BELOW;1")});
  std::unique_ptr<DiscImage> opened = OpenBytes(image.bytes());
  ASSERT_NE(opened, nullptr);
  int result = 0;
  const std::vector<Reported> entries = ReadAll(opened.get(), &result);
  EXPECT_EQ(result, kPackerEndArchive);
  const uint32_t time = PackDosTime(2001, 6, 30, 12, 0, 0);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries[0], (Reported{"SECRET", 2048, time, 0x32}));
  EXPECT_EQ(entries[1], (Reported{"SECRET\\H", 4, time, 0x22}));
  EXPECT_EQ(entries[2], (Reported{"HIDDEN.TXT", 9, time, 0x20}));
  EXPECT_EQ(entries[3], (Reported{"BIG.ISO", 5ull << 30, time, 0x20}));
  EXPECT_EQ(entries[4].name, long_name);
  EXPECT_EQ(entries[4].attributes, 0x30);
  std::string deepest = long_name;
  for (int k = 0; k < 5; ++k) deepest += "\\" + long_name;
  EXPECT_EQ(entries[9].name, deepest.substr(0, 1023));

  // Past the end it stays at the end; reading does not move on by itself.
  HeaderRecordEx header;
  EXPECT_EQ(ReadDiscEntry(opened.get(), &header), kPackerEndArchive);
  EXPECT_EQ(ReadDiscEntry(nullptr, &header), kPackerBadData);
  EXPECT_EQ(ReadDiscEntry(opened.get(), nullptr), kPackerBadData);
  EXPECT_EQ(SkipDiscEntry(nullptr), kPackerBadData);
  opened = OpenBytes(image.bytes());
  ASSERT_EQ(ReadDiscEntry(opened.get(), &header), kPackerOk);
  ASSERT_EQ(ReadDiscEntry(opened.get(), &header), kPackerOk);
  EXPECT_STREQ(header.FileName, "SECRET");
  EXPECT_EQ(CloseDiscImage(std::move(opened)), 0);
}

TEST(DiscReaderTest, AnImageThatYieldsNothingReadableReportsSo) {
  // The root directory claims more than 10 MiB: the walk fails and finds nothing.
  IsoImage image(40);
  image.Descriptor(16, 1, 20, 11 * 1024 * 1024, 40);
  image.Terminator(17);
  std::unique_ptr<DiscImage> opened = OpenBytes(image.bytes());
  ASSERT_NE(opened, nullptr);
  HeaderRecordEx header;
  EXPECT_EQ(ReadDiscEntry(opened.get(), &header), kPackerBadArchive);
  EXPECT_EQ(ReadDiscEntry(opened.get(), &header), kPackerBadArchive);

  // An empty root: no entries, and that is the end, not a failure.
  IsoImage empty(40);
  empty.Primary(16, 20);
  empty.Terminator(17);
  empty.Directory(20, 20, {});
  opened = OpenBytes(empty.bytes());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(ReadDiscEntry(opened.get(), &header), kPackerEndArchive);
}

}  // namespace
}  // namespace lumatree::discimage
