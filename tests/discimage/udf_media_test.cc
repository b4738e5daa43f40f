// UDF volumes as each kind of medium records them: sparable partitions whose sparing table moved
// packets elsewhere, virtual partitions whose allocation table is in the UDF 1.50 form or lies
// behind unwritten blocks, and the images mkudffs makes for every medium, revision and layout it
// accepts, filled by udfclient where it can write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "discimage/udf.h"
#include "discimage/udf_builder.h"
#include "platform/dos_time.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::HaveTool;
using lumatree::testing::ReadFile;
using lumatree::testing::WriteFile;
using testing::Dir;
using testing::Fid;
using testing::FileEntry;
using testing::ListOf;
using testing::LongAd;
using testing::PutTag;
using testing::PutU16Le;
using testing::PutU32Le;
using testing::ReadAll;
using testing::Reported;
using testing::RunTool;
using testing::ShortAd;
using testing::SparedUdf;
using testing::SparingTable;
using testing::UdfBytes;
using testing::VatTable;
using testing::VirtualUdf;

class UdfMediaTest : public testing::UdfImageTest {};

// ---------------------------------------------------------------------------------------------
// Sparable partitions.

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  PutU32Le(s, 0, v);
  return s;
}

TEST_F(UdfMediaTest, PacketsMovedBySparingAreReadWhereTheyWent) {
  enum Reads { kMoved, kDirect, kNothing };
  const struct {
    const char* what;
    std::function<void(SparedUdf&)> change;
    Reads reads;
  } cases[] = {
      {"both copies as written", [](SparedUdf&) {}, kMoved},
      {"the first copy's checksum is wrong",
       [](SparedUdf& s) { s.udf.Put(210, 4, std::string(1, '\x01')); }, kMoved},
      {"the first copy is no sparing table", [](SparedUdf& s) { s.udf.Put(210, 17, "#"); }, kMoved},
      {"the second copy is newer, and moved nothing",
       [](SparedUdf& s) { s.udf.Put(212, 0, SparingTable(2, {})); }, kDirect},
      {"the first copy is newer",
       [](SparedUdf& s) {
         s.udf.Put(210, 0, SparingTable(3, {{4, 200}, {16, 204}}));
         s.udf.Put(212, 0, SparingTable(2, {}));
       },
       kMoved},
      {"neither copy is a sparing table",
       [](SparedUdf& s) {
         s.udf.Put(210, 0, std::string(2048, '\0'));
         s.udf.Put(212, 0, std::string(2048, '\0'));
       },
       kDirect},
      {"both copies lie past the image's end",
       [](SparedUdf& s) {
         s.udf.logical.replace(440 + 48, 8, U32(5000) + U32(5001));
         s.udf.Put(261, 0, s.udf.logical);
       },
       kDirect},
      {"a copy cut short by the image's end, its size claimed huge, keeps what was read",
       [](SparedUdf& s) {
         s.udf.logical.replace(440 + 44, 8, U32(0x7FFFFFFF) + U32(399));
         s.udf.Put(261, 0, s.udf.logical);
         s.udf.Put(399, 0, s.udf.bytes.substr(210 * 2048, SparedUdf::kTableSize));
       },
       kMoved},
      {"more entries claimed than the table's size holds",
       [](SparedUdf& s) { s.ChangeTables(48, std::string("\xFF\xFF", 2)); }, kMoved},
      {"no packet length",
       [](SparedUdf& s) {
         s.udf.logical.replace(440 + 40, 2, std::string(2, '\0'));
         s.udf.Put(261, 0, s.udf.logical);
       },
       kDirect},
      {"packets moved past the image's end",
       [](SparedUdf& s) { s.ChangeTables(56, U32(16) + U32(900000) + U32(4) + U32(900004)); },
       kNothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SparedUdf spared;
    c.change(spared);
    int result = 0;
    const std::vector<Reported> listed = ListOf(spared.udf.bytes, &result);
    EXPECT_EQ(listed, c.reads == kMoved    ? spared.moved
                      : c.reads == kDirect ? spared.direct
                                           : std::vector<Reported>{});
    EXPECT_EQ(result, c.reads == kNothing ? kPackerBadArchive : kPackerEndArchive);
  }
}

// The CRC of a descriptor's body (CCITT, polynomial 0x1021, from 0), kept in its tag.
uint16_t DescriptorCrc(std::string_view body) {
  uint16_t crc = 0;
  for (const char c : body) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Moves every packet of a sparable image's partition that holds anything to the spare packets its
// sparing table offers, as a drive would, and fills where they were with garbage. Returns how many
// were moved; 0 when the image is not laid out as mkudffs lays it out.
int MovePackets(std::string& image) {
  const size_t s = 2048;
  const uint32_t sequence_length = U32At(image, 256 * s + 16);
  const uint32_t sequence = U32At(image, 256 * s + 20);
  size_t logical = 0;
  uint32_t start = 0;
  uint32_t length = 0;
  for (uint32_t sector = sequence; sector < sequence + sequence_length / s; ++sector) {
    const uint8_t tag = static_cast<uint8_t>(image[sector * s]);
    if (tag == 5) {
      start = U32At(image, sector * s + 188);
      length = U32At(image, sector * s + 192);
    }
    if (tag == 6) logical = sector * s;
  }
  if (logical == 0 || start == 0 || image[logical + 440] != 2) return 0;
  const uint32_t packet = U32At(image, logical + 440 + 40) & 0xFFFF;
  const int copies = static_cast<uint8_t>(image[logical + 440 + 42]);
  std::vector<size_t> tables;
  for (int i = 0; i < copies; ++i) tables.push_back(U32At(image, logical + 440 + 48 + 4 * i) * s);
  if (tables.empty() || packet == 0) return 0;
  const uint16_t entries = static_cast<uint16_t>(U32At(image, tables[0] + 48));
  const std::string garbage(packet * s, '\xEE');
  int moved = 0;
  uint32_t entry = 0;
  const size_t end = std::min<size_t>(image.size(), (size_t{start} + length) * s);
  for (size_t first = start * s; first + packet * s <= end && entry < entries;
       first += packet * s) {
    const std::string_view bytes(image.data() + first, packet * s);
    if (bytes.find_first_not_of('\0') == std::string_view::npos) continue;
    // Spare packets free to take one have an original location of 0xFFFFFFF0 or above.
    while (entry < entries && U32At(image, tables[0] + 56 + 8 * entry) < 0xFFFFFFF0) ++entry;
    if (entry == entries) break;
    const uint32_t to = U32At(image, tables[0] + 60 + 8 * entry);
    if ((to + packet) * s > image.size()) break;
    image.replace(to * s, packet * s, bytes);
    image.replace(first, packet * s, garbage);
    for (size_t table : tables) PutU32Le(image, table + 56 + 8 * entry, (first / s) - start);
    ++entry;
    ++moved;
  }
  for (size_t table : tables) {
    const uint16_t crc_length = static_cast<uint16_t>(static_cast<uint8_t>(image[table + 10]) |
                                                      static_cast<uint8_t>(image[table + 11]) << 8);
    PutU16Le(image, table + 8,
             DescriptorCrc(std::string_view(image).substr(table + 16, crc_length)));
    std::string tag = image.substr(table, 16);
    PutTag(tag, 0, U32At(tag, 12));
    image.replace(table, 16, tag);
  }
  return moved;
}

TEST_F(UdfMediaTest, SparableImagesWhosePacketsWereMoved) {
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  SKIP_WITHOUT_TOOL("udfclient", "udfclient");
  const testing::UdfclientTree tree(dir_.File("src"));
  for (const char* options :
       {"--media-type=cdrw --udfrev=0x0150", "--media-type=dvdrw --udfrev=0x0201"}) {
    SCOPED_TRACE(options);
    const std::string path = dir_.File("spared.img");
    std::remove(path.c_str());
    ASSERT_TRUE(RunTool(std::string("mkudffs --blocksize=2048 --label=T ") + options +
                        " --new-file '" + path + "' 100000"));
    const std::string failed = testing::WriteWithUdfclient(path, tree, dir_.File("script"));
    ASSERT_TRUE(failed.empty()) << failed;
    std::string image = ReadFile(path);
    // The tree's entries, identifiers and data take more than one packet.
    ASSERT_GT(MovePackets(image), 1);
    WriteFile(path, image);
    // udfclient reads the moved packets too: the fixture is a volume it understands.
    std::string listing;
    lumatree::testing::RunCommand("printf 'cd " + testing::UdfclientVolume(path) +
                                      "\\nls\\nquit\\n' | " + testing::kUdfclient + " -b 2048 '" +
                                      path + "' 2>&1",
                                  &listing);
    for (const char* name : {" a.txt", " b.bin", " many", " sub"}) {
      EXPECT_NE(listing.find(name), std::string::npos) << name << " in " << listing;
    }
    testing::ExpectListsTree(path, tree.expected, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Virtual partitions: where their allocation table is found, and in which form.

TEST_F(UdfMediaTest, TheAllocationTableOfAVirtualPartitionInEitherForm) {
  const uint32_t t = PackDosTime(2011, 7, 8, 9, 10, 12);
  const std::vector<Reported> there = {{"there", 9, t, 0x20}};
  const std::string zeros(2048, '\0');
  const std::string old_table = VatTable(true);
  // The UDF 1.50 table as a file of type 0, its data embedded or in block 80.
  const std::string old_entry = FileEntry(0, old_table.size(), 3, old_table);
  const std::string old_entry_in_extent =
      FileEntry(0, old_table.size(), 0, ShortAd(static_cast<uint32_t>(old_table.size()), 80));
  const struct {
    const char* what;
    bool old_form;
    std::vector<std::pair<uint32_t, std::string>> blocks;  // written over VirtualUdf's
    std::vector<Reported> expected;
  } cases[] = {
      {"UDF 2.00 and later: type 248, its header first", false, {}, there},
      {"UDF 1.50: type 0, its identifier last", true, {}, there},
      {"UDF 1.50, the table's data in an extent",
       true,
       {{99, old_entry_in_extent}, {80, old_table}},
       there},
      {"the last block written followed by unwritten ones",
       true,
       {{99, zeros}, {60, old_entry}},
       there},
      {"a type 0 file without the identifier is some other file",
       true,
       {{99, FileEntry(0, 40, 3, std::string(40, '\x01'))}},
       {}},
      {"a type 0 file shorter than the identifier",
       true,
       {{99, FileEntry(0, 8, 3, "12345678")}},
       {}},
      // The table must be among the last 32 blocks written: 31 after it are passed over, 32 not.
      {"31 written blocks after it", true,
       [&] {
         std::vector<std::pair<uint32_t, std::string>> b = {{99, zeros}, {60, old_entry}};
         for (uint32_t i = 61; i < 92; ++i) b.push_back({i, std::string(2048, '\x01')});
         return b;
       }(),
       there},
      {"32 written blocks after it",
       true,
       [&] {
         std::vector<std::pair<uint32_t, std::string>> b = {{99, zeros}, {60, old_entry}};
         for (uint32_t i = 61; i < 93; ++i) b.push_back({i, std::string(2048, '\x01')});
         return b;
       }(),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UdfBytes udf = VirtualUdf(c.old_form);
    for (const auto& [block, data] : c.blocks) udf.Block(block, data);
    int result = 0;
    EXPECT_EQ(ListOf(udf.bytes, &result), c.expected);
    EXPECT_EQ(result, c.expected.empty() ? kPackerBadArchive : kPackerEndArchive);
  }
}

// mkudffs makes empty virtual volumes (udfclient cannot write into them): their roots are read
// through the table, in the 1.50 form too, also when the image ends in unwritten blocks as far as
// they are passed over.
TEST_F(UdfMediaTest, EmptyVirtualVolumesFromMkudffs) {
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  const struct {
    const char* options;
    size_t padding;  // zero blocks after what mkudffs wrote
    bool readable;
  } cases[] = {
      {"--media-type=cdr --udfrev=0x0150", 0, true},
      {"--media-type=cdr --udfrev=0x0150", 150, true},
      {"--media-type=dvdr --udfrev=0x0201", 4000, true},
      {"--media-type=bdr --udfrev=0x0250", 0, true},
      {"--media-type=cdr --udfrev=0x0150", 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " padded by " + std::to_string(c.padding));
    const std::string path = dir_.File("vat.img");
    std::remove(path.c_str());
    ASSERT_TRUE(RunTool(std::string("mkudffs --blocksize=2048 --label=T ") + c.options +
                        " --new-file '" + path + "' 100000"));
    WriteFile(path, ReadFile(path) + std::string(c.padding * 2048, '\0'));
    std::unique_ptr<DiscImage> image = OpenDiscImage(path);
    ASSERT_NE(image, nullptr);
    int result = 0;
    EXPECT_TRUE(ReadAll(image.get(), &result).empty());
    EXPECT_EQ(result, c.readable ? kPackerEndArchive : kPackerBadArchive);
  }
}

// ---------------------------------------------------------------------------------------------
// Every medium, revision and layout mkudffs makes.

TEST_F(UdfMediaTest, EveryMediumRevisionAndLayoutMkudffsMakes) {
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  SKIP_WITHOUT_TOOL("udfclient", "udfclient");
  const bool have_7z = HaveTool("7z");
  const testing::UdfclientTree tree(dir_.File("src"));
  enum Partition { kType1, kSparable, kVirtual };
  const struct {
    const char* media;
    Partition partition;
  } media[] = {{"hd", kType1},       {"dvd", kType1},   {"dvdram", kType1}, {"cdrw", kSparable},
               {"dvdrw", kSparable}, {"cdr", kVirtual}, {"dvdr", kVirtual}, {"bdr", kVirtual}};
  // Each medium in each revision with mkudffs's defaults, and the layouts it offers on a few:
  // ICBs of strategy 4096, each kind of allocation descriptor, file entries where extended ones
  // would be. (hd in 1.02 and cdrw in 2.01 with the defaults are in the udfclient test of
  // udf_test.cc.)
  std::vector<std::pair<std::string, Partition>> cases;
  for (const auto& m : media) {
    for (const char* revision : {"0x0102", "0x0150", "0x0201", "0x0250"}) {
      const std::string options = std::string("--media-type=") + m.media + " --udfrev=" + revision;
      if (options == "--media-type=hd --udfrev=0x0102" ||
          options == "--media-type=cdrw --udfrev=0x0201") {
        continue;
      }
      cases.push_back({options, m.partition});
    }
  }
  for (const char* layout :
       {"--media-type=hd --udfrev=0x0201 --strategy=4096",
        "--media-type=hd --udfrev=0x0102 --strategy=4096",
        "--media-type=cdrw --udfrev=0x0150 --strategy=4096",
        "--media-type=hd --udfrev=0x0150 --ad=inicb", "--media-type=hd --udfrev=0x0150 --ad=short",
        "--media-type=dvd --udfrev=0x0150 --ad=long", "--media-type=dvdram --udfrev=0x0201 --noefe",
        "--media-type=dvdrw --udfrev=0x0201 --ad=long"}) {
    cases.push_back({layout, std::string(layout).find("=hd") != std::string::npos ||
                                     std::string(layout).find("=dvd ") != std::string::npos ||
                                     std::string(layout).find("=dvdram") != std::string::npos
                                 ? kType1
                                 : kSparable});
  }

  for (const auto& [options, partition] : cases) {
    SCOPED_TRACE(options);
    const std::string path = dir_.File("media.img");
    std::remove(path.c_str());
    std::string refused;
    if (lumatree::testing::RunCommand("mkudffs --blocksize=2048 --label=T " + options +
                                          " --new-file '" + path + "' 100000 2>&1",
                                      &refused) != 0) {
      std::printf("mkudffs refuses %s: %s", options.c_str(),
                  refused.substr(refused.rfind("Error")).c_str());
      continue;
    }
    if (partition == kVirtual) {
      // udfclient cannot write into these: the empty root is read through the table.
      testing::ExpectListsTree(path, {}, false);
      continue;
    }
    const std::string failed = testing::WriteWithUdfclient(path, tree, dir_.File("script"));
    ASSERT_TRUE(failed.empty()) << failed;
    // 7z reads type 1 partitions, but not ICBs of strategy 4096.
    testing::ExpectListsTree(
        path, tree.expected,
        have_7z && partition == kType1 && options.find("4096") == std::string::npos);
  }
}

}  // namespace
}  // namespace lumatree::discimage
