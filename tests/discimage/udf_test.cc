// UDF recognition, loading and walk, and which tree of a bridge disc is listed: images made by
// mkudffs and filled by udfclient (checked against what was put in and against 7z), pycdlib's
// UDF 2.60, genisoimage -udf, the shared samples, and volumes built byte by byte whose lengths and
// chains point where they should not.
#include "discimage/udf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "discimage/udf_builder.h"
#include "platform/dos_time.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::HaveTool;
using lumatree::testing::ReadFile;
using lumatree::testing::SharedFixturesDir;
using lumatree::testing::TempDir;
using lumatree::testing::WriteFile;
using testing::Anchor;
using testing::Describe;
using testing::Dir;
using testing::EnvironmentSeam;
using testing::Fid;
using testing::FileEntry;
using testing::Listed;
using testing::ListOf;
using testing::LongAd;
using testing::NamesOf;
using testing::OpenBytes;
using testing::PutTag;
using testing::PutU16Le;
using testing::PutU32Le;
using testing::ReadAll;
using testing::Reported;
using testing::RunTool;
using testing::SevenZipListing;
using testing::ShortAd;
using testing::Stamp;
using testing::Timestamp;
using testing::UdfBytes;
using testing::VirtualUdf;
using testing::Walked;

class UdfTest : public testing::UdfImageTest {};

TEST_F(UdfTest, AUdfOnlyImageOpensAsOneUdfVolume) {
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  const std::string path = dir_.File("udf.img");
  ASSERT_TRUE(RunTool("truncate -s 4M '" + path +
                      "' && mkudffs --media-type=hd --blocksize=2048 "
                      "--label=TEST '" +
                      path + "'"));
  const std::string bytes = ReadFile(path);
  std::unique_ptr<DiscImage> image = OpenUdf(bytes);
  ASSERT_NE(image, nullptr);
  // Its root is empty: nothing to list, and nothing damaged.
  int result = 0;
  EXPECT_TRUE(ReadAll(image.get(), &result).empty());
  EXPECT_EQ(result, kPackerEndArchive);
  EXPECT_EQ(image->sector_size, 2048u);
  const UdfDescriptors& udf = image->volumes[0].udf;
  EXPECT_EQ(udf.primary.size(), 1u);
  EXPECT_EQ(udf.partitions.size(), 1u);
  EXPECT_EQ(udf.logical.size(), 1u);
  EXPECT_EQ(udf.file_sets.size(), 1u);
}

// A bridge disc whose two trees hold the same files is listed through its ISO 9660 (Joliet) tree,
// as it always was.
TEST_F(UdfTest, ABridgeImageWithEqualTreesIsListedThroughItsIso9660Tree) {
  SKIP_WITHOUT_TOOL("genisoimage", "genisoimage");
  WriteFile(dir_.File("root/docs/a.txt"), "alpha");
  WriteFile(dir_.File("root/b.txt"), "bee");
  const std::string path = dir_.File("bridge.iso");
  ASSERT_TRUE(RunTool("genisoimage -quiet -udf -J -o '" + path + "' '" + dir_.File("root") + "'"));
  std::unique_ptr<DiscImage> image = OpenDiscImage(path);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->udf_bridge.size(), 1u);
  std::vector<std::string> names;
  for (const Reported& r : ReadAll(image.get())) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "docs", "docs\\a.txt"}));
  ASSERT_EQ(image->volumes.size(), 1u);
  EXPECT_TRUE(image->volumes[0].joliet);
}

TEST_F(UdfTest, SharedSamples) {
  std::string why;
  const std::string dir = SharedFixturesDir(&why);
  if (dir.empty()) GTEST_SKIP() << why;
  const std::string udf_only = ReadFile(dir + "/iso/udf_only_102.iso");
  const std::string bridge = ReadFile(dir + "/iso/udf_bridge_genisoimage.iso");
  // The bridge's trees hold the same files: it is listed through its ISO 9660 tree.
  std::unique_ptr<DiscImage> opened = OpenBytes(bridge);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->udf_bridge.size(), 1u);
  EXPECT_FALSE(ReadAll(opened.get()).empty());
  EXPECT_FALSE(opened->volumes.back().udf_mark);
  std::unique_ptr<DiscImage> image = OpenUdf(udf_only);
  ASSERT_NE(image, nullptr);
  // One file with a 16-bit name, as 7z lists it.
  EXPECT_EQ(ReadAll(image.get()),
            (std::vector<Reported>{{lumatree::testing::Ansi("FéжΘvrier"), 10,
                                    PackDosTime(2014, 2, 20, 1, 25, 12), 0x20}}));
}

TEST_F(UdfTest, DescriptorsThatPointAstrayAreNotFollowed) {
  {
    std::unique_ptr<DiscImage> image = OpenUdf(UdfBytes().bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->volumes[0].udf.file_sets.size(), 1u);
  }
  const struct {
    const char* what;
    size_t offset;
    std::string bytes;
    size_t file_sets;
  } cases[] = {
      // A map table far longer than the descriptor: the copy stops at the end of the sequence,
      // and the maps are read no further than that.
      {"huge map table", 264, std::string("\xFF\xFF\xFF\x7F", 4), 1},
      {"map of length 0", 441, std::string("\0", 1), 0},
      {"map of another type", 440, std::string("\x02", 1), 0},
      {"no such partition", 444, std::string("\x08\x00", 2), 0},
      {"no file set", 248, std::string(4, '\0'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UdfBytes udf;
    udf.Put(261, c.offset, c.bytes);
    std::unique_ptr<DiscImage> image = OpenUdf(udf.bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->volumes[0].udf.file_sets.size(), c.file_sets);
  }
  // A file set whose next extent is itself: the chain is cut.
  UdfBytes looping;
  std::string next(16, '\0');
  PutU32Le(next, 0, 2048);
  PutU32Le(next, 4, 5);
  looping.Put(305, 448, next);
  std::unique_ptr<DiscImage> image = OpenUdf(looping.bytes);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->volumes[0].udf.file_sets.size(), 64u);
  // An anchor that cannot be read: not a UDF image, and with no ISO 9660 descriptor, no image.
  EXPECT_EQ(OpenBytes(UdfBytes().bytes.substr(0, 256 * 2048 + 100)), nullptr);
}

// The anchor where a closed disc has it (256), where the end of the disc has it (the last
// sector, the last but 256) and where an open disc has it (512); the main sequence, or the reserve
// sequence when the main one is lost; and pointers to where a sequence goes on.
TEST_F(UdfTest, AnchorsSequencesAndPointers) {
  // The image is 800 sectors: its last sector is 799.
  const UdfBytes base;
  const std::string partition = base.bytes.substr(260 * 2048, 2048);
  const std::string& logical = base.logical;
  const std::string zero(2048, '\0');
  std::string pointer_to_280(512, '\0');  // the sequence goes on at sector 280
  PutU32Le(pointer_to_280, 20, 4 * 2048);
  PutU32Le(pointer_to_280, 24, 280);
  PutTag(pointer_to_280, 3);
  std::string pointer_to_itself = pointer_to_280;
  PutU32Le(pointer_to_itself, 24, 260);
  PutTag(pointer_to_itself, 3);
  std::string terminator(512, '\0');
  PutTag(terminator, 8);
  std::string bad_checksum = Anchor(260, 4 * 2048);
  bad_checksum[4] = static_cast<char>(bad_checksum[4] + 1);

  // The image is 800 sectors: its last sector is 799.
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, std::string>> writes;  // sector, bytes
    bool loads;
  } cases[] = {
      {"at 256", {}, true},
      {"at the last sector", {{256, zero}, {799, Anchor(260, 4 * 2048)}}, true},
      {"at the last but 256", {{256, zero}, {543, Anchor(260, 4 * 2048)}}, true},
      {"at 512", {{256, zero}, {512, Anchor(260, 4 * 2048)}}, true},
      {"only elsewhere", {{256, zero}, {600, Anchor(260, 4 * 2048)}}, false},
      {"with a bad checksum", {{256, bad_checksum}}, false},
      {"a main sequence lost, its reserve copy read",
       {{256, Anchor(700, 4 * 2048, 270, 4 * 2048)}, {270, partition}, {271, logical}},
       true},
      {"a main sequence lost, and no reserve", {{256, Anchor(700, 4 * 2048)}}, false},
      {"a pointer to the rest", {{261, pointer_to_280}, {280, logical}}, true},
      {"a terminator before the logical volume", {{261, terminator}, {262, logical}}, false},
      {"a pointer to itself, after all", {{262, pointer_to_itself}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UdfBytes udf;
    udf.bytes.resize(800 * 2048, '\0');
    udf.Directory(UdfBytes::kRoot, "");
    for (const auto& [sector, bytes] : c.writes) udf.Put(sector, 0, bytes);
    std::unique_ptr<DiscImage> image = OpenBytes(udf.bytes);
    if (!c.loads) {
      EXPECT_TRUE(image == nullptr || !image->volumes[0].udf_mark);
      continue;
    }
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->volumes[0].udf_mark);
    EXPECT_EQ(image->volumes[0].udf.file_sets.size(), 1u);
    int result = 0;
    ReadAll(image.get(), &result);
    EXPECT_EQ(result, kPackerEndArchive);
  }
}

// ---------------------------------------------------------------------------------------------
// The walk on volumes built byte by byte.

TEST_F(UdfTest, TimestampsAreTakenAsTheLocalTimeTheyRecord) {
  const uint32_t july = PackDosTime(2011, 7, 8, 9, 10, 12);
  const struct {
    const char* what;
    Stamp stamp;
    uint32_t expected;
  } cases[] = {
      {"an hour east", {}, july},
      {"five hours west", {2011, 7, 8, 9, 10, 12, 0x1000 | (0x1000 - 300)}, july},
      {"no zone given", {2011, 7, 8, 9, 10, 12, 0x1000 | 0x801}, july},
      {"leap day", {2000, 2, 29, 23, 59, 59}, PackDosTime(2000, 2, 29, 23, 59, 59)},
      {"no leap day", {2100, 2, 29, 0, 0, 0}, 0},
      {"before 1980", {1979, 12, 31, 23, 59, 59}, 0},
      {"after 2107", {2108, 1, 1, 0, 0, 0}, 0},
      {"negative year", {-1, 1, 1, 0, 0, 0}, 0},
      {"hour 24", {2011, 7, 8, 24, 0, 0}, 0},
      {"second 60", {2011, 7, 8, 9, 10, 60}, 0},
      {"month 13", {2011, 13, 8, 9, 10, 12}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ts = Timestamp(c.stamp);
    EXPECT_EQ(UdfTimestampDosTime(std::as_bytes(std::span(ts.data(), ts.size()))), c.expected);
  }
  const std::string cut = Timestamp({}).substr(0, 8);
  EXPECT_EQ(UdfTimestampDosTime(std::as_bytes(std::span(cut.data(), cut.size()))), 0u);
}

// A volume with something of every structure the walk reads; *expected gets what it lists.
UdfBytes RichUdf(std::vector<Reported>* listed) {
  UdfBytes udf;
  const Stamp when{2011, 7, 8, 9, 10, 12};
  const uint32_t t = PackDosTime(2011, 7, 8, 9, 10, 12);
  const Stamp later{2020, 2, 29, 23, 59, 58};
  // Block 7: a file of 5 GiB (only its entry is needed); 9: a stream directory; 11: a file in an
  // extended entry whose data is embedded.
  udf.Block(7, FileEntry(5, 5ull << 30, 0, ShortAd(2048, 50), false, when));
  udf.Block(9, FileEntry(13, 0, 3, ""));
  udf.Block(11, FileEntry(5, 3, 3, "abc", true, later));
  // The root: its parent entry, plain, hidden and deleted files, names in 8 and 16 bits and a
  // deleted name, a stream directory, and a folder.
  udf.Directory(UdfBytes::kRoot, Fid("", UdfBytes::kRoot, 0x0A) + Fid("big.iso", 7) +
                                     Fid("hidden", 7, 0x01) + Fid("gone", 7, 0x04) +
                                     Fid("caf\xE9", 11) +
                                     Fid(std::string("\x10\x4E\x2D\x00x", 5), 11, 0, true) +
                                     Fid(std::string("\xFE\x00x", 3), 7, 0, true) +
                                     Fid("streams", 9) + Fid("docs", 8));
  // "docs" (an extended entry) holds 60 identifiers, 2,640 bytes: the first 2,048 in block 20,
  // the rest in block 30, which the descriptors reach through a continuation in block 15, so that
  // identifiers cross from one extent into another.
  std::string fids;
  std::vector<Reported>& expected = *listed;
  expected = {{"big.iso", 5ull << 30, t, 0x20},
              {"hidden", 5ull << 30, t, 0x22},
              {lumatree::testing::Ansi("café"), 3, PackDosTime(2020, 2, 29, 23, 59, 58), 0x20},
              {lumatree::testing::Ansi("中x"), 3, PackDosTime(2020, 2, 29, 23, 59, 58), 0x20},
              {"docs", 2640, t, 0x30}};
  for (int i = 10; i < 70; ++i) {
    fids += Fid("f" + std::to_string(i), 7);
    expected.push_back({"docs\\f" + std::to_string(i), 5ull << 30, t, 0x20});
  }
  EXPECT_EQ(fids.size(), 2640u);
  udf.Block(8, FileEntry(4, fids.size(), 0, ShortAd(2048, 20) + ShortAd((3u << 30) | 2048, 15),
                         true, when));
  std::string continuation(2048, '\0');
  PutTag(continuation, 258);
  PutU32Le(continuation, 20, 16);
  continuation.replace(24, 16, ShortAd(592, 30) + ShortAd(0, 0));
  udf.Block(15, continuation);
  udf.Block(20, fids.substr(0, 2048));
  udf.Block(30, fids.substr(2048));
  return udf;
}

TEST_F(UdfTest, TheWalkListsNamesSizesTimesAndFolders) {
  std::vector<Reported> expected;
  const UdfBytes udf = RichUdf(&expected);
  int result = 0;
  EXPECT_EQ(ListOf(udf.bytes, &result), expected);
  EXPECT_EQ(result, kPackerEndArchive);
}

// Volumes whose root holds one entry "x" (ICB in block 60) or a few, built case by case: each kind
// of ICB and descriptor, and each way a hostile volume points where it should not. A damaged part
// ends what it spoils and keeps what was found before it.
TEST_F(UdfTest, IcbsDescriptorsAndHostileVolumes) {
  const uint32_t t = PackDosTime(2011, 7, 8, 9, 10, 12);
  std::string indirect_to_70(2048, '\0');
  PutTag(indirect_to_70, 259);
  indirect_to_70.replace(36, 16, LongAd(2048, 70));
  std::string indirect_to_itself(2048, '\0');
  PutTag(indirect_to_itself, 259);
  indirect_to_itself.replace(36, 16, LongAd(2048, 60));
  std::string endless_continuation(2048, '\0');
  PutTag(endless_continuation, 258);
  PutU32Le(endless_continuation, 20, 8);
  endless_continuation.replace(24, 8, ShortAd((3u << 30) | 2048, 61));
  const std::string sub_fids = Fid("in", 62);

  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, std::string>> blocks;  // the root's FIDs in block 6
    std::vector<Reported> expected;
    int result = kPackerEndArchive;
  } cases[] = {
      {"long descriptors",
       {{6, Dir(Fid("x", 60))},
        {60, FileEntry(4, sub_fids.size(), 1, LongAd(sub_fids.size(), 61))},
        {61, sub_fids},
        {62, FileEntry(5, 7, 3, "1234567")}},
       {{"x", 44, t, 0x30}, {"x\\in", 7, t, 0x20}}},
      {"extended descriptors",
       {{6, Dir(Fid("x", 60))},
        {60, FileEntry(4, sub_fids.size(), 2,
                       [&] {
                         std::string ad(20, '\0');
                         PutU32Le(ad, 0, static_cast<uint32_t>(sub_fids.size()));
                         PutU32Le(ad, 12, 61);
                         return ad;
                       }())},
        {61, sub_fids},
        {62, FileEntry(5, 7, 3, "1234567")}},
       {{"x", 44, t, 0x30}, {"x\\in", 7, t, 0x20}}},
      {"strategy 4096: the last entry, reached through an indirect entry",
       {{6, Dir(Fid("x", 60))},
        {60, FileEntry(5, 1, 3, "", false, {}, 4096)},
        {61, FileEntry(5, 2, 3, "", false, {}, 4096)},
        {62, indirect_to_70},
        {70, FileEntry(5, 3, 3, "", false, {}, 4096)}},
       {{"x", 3, t, 0x20}}},
      {"strategy 4096: no further than the ICB's entries",
       {{6, Dir(Fid("x", 60))},
        {60, FileEntry(5, 1, 3, "", false, {}, 4096)},
        {61, FileEntry(5, 2, 3, "", false, {}, 4096)},
        {62, FileEntry(5, 3, 3, "", false, {}, 4096)},
        {63, FileEntry(5, 4, 3, "", false, {}, 4096)}},
       {{"x", 3, t, 0x20}}},
      {"strategy 4: the first entry only",
       {{6, Dir(Fid("x", 60))}, {60, FileEntry(5, 1, 3, "")}, {61, FileEntry(5, 2, 3, "")}},
       {{"x", 1, t, 0x20}}},
      {"indirect entries leading to themselves: those files cannot be read, the rest can",
       {{6, Dir(Fid("x", 60) + Fid("x2", 60) + Fid("x3", 60) + Fid("x4", 60) + Fid("x5", 60) +
                Fid("x6", 60) + Fid("y", 61))},
        {60, indirect_to_itself},
        {61, FileEntry(5, 1, 3, "")}},
       {{"y", 1, t, 0x20}}},
      {"a directory that contains itself, and one reached twice",
       {{6, Dir(Fid("self", 6) + Fid("d", 60) + Fid("again", 60))}, {60, Dir(Fid("up", 6))}},
       {{"self", 128, t, 0x30},
        {"d", 44, t, 0x30},
        {"d\\up", 128, t, 0x30},
        {"again", 44, t, 0x30}}},
      {"an identifier running past the directory's data",
       {{6, FileEntry(4, 40 + 44 - 4, 3, Fid("x", 60) + Fid("long", 60))},
        {60, FileEntry(5, 1, 3, "")}},
       {{"x", 1, t, 0x20}}},
      {"implementation use longer than the directory",
       {{6, FileEntry(
                4, 80, 3,
                Fid("x", 60) +
                    [] {
                      std::string f = Fid("y", 60);
                      PutU16Le(f, 36, 0xFFFF);
                      return f;
                    }())},
        {60, FileEntry(5, 1, 3, "")}},
       {{"x", 1, t, 0x20}}},
      {"descriptor lengths past the entry",
       {{6, Dir(Fid("x", 60) + Fid("ok", 65))},
        {60,
         [] {
           std::string e = FileEntry(5, 1, 0, ShortAd(2048, 61));
           PutU32Le(e, 172, 0xFFFFFFF0);
           return e;
         }()},
        {65, FileEntry(5, 2, 3, "12")}},
       {{"ok", 2, t, 0x20}}},
      {"extents past the partition and the image, a directory too big to read",
       {{6, Dir(Fid("far", 60) + Fid("huge", 61) + Fid("big", 62))},
        {60, FileEntry(4, 2048, 0, ShortAd(2048, 5000))},
        {61, FileEntry(4, 11 << 20, 0, ShortAd(2048, 63))},
        {62, FileEntry(5, 1ull << 40, 0, ShortAd(0x3FFFFFFF, 90))}},
       {{"far", 2048, t, 0x30}, {"huge", 11 << 20, t, 0x30}, {"big", 1ull << 40, t, 0x20}}},
      {"descriptors continuing into themselves, which must not spend what the rest needs",
       {{6, Dir(Fid("x", 60) + Fid("y", 63) + Fid("z", 62))},
        {60, FileEntry(4, 4096, 0, ShortAd((3u << 30) | 2048, 61))},
        {61, endless_continuation},
        {62, FileEntry(5, 1, 3, "")},
        {63, FileEntry(4, 4096, 0, ShortAd((3u << 30) | 2048, 61))}},
       {{"x", 4096, t, 0x30}, {"y", 4096, t, 0x30}, {"z", 1, t, 0x20}}},
      {"a tag whose checksum is wrong",
       {{6, Dir(Fid("x", 60) + Fid("ok", 65))},
        {60,
         [] {
           std::string e = FileEntry(5, 1, 3, "");
           e[4] = static_cast<char>(e[4] + 1);
           return e;
         }()},
        {65, FileEntry(5, 2, 3, "12")}},
       {{"ok", 2, t, 0x20}}},
      {"a root that is not a directory", {{6, FileEntry(5, 0, 3, "")}}, {}, kPackerBadArchive},
      {"a root that cannot be read", {{6, std::string(2048, '\0')}}, {}, kPackerBadArchive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UdfBytes udf;
    for (const auto& [block, data] : c.blocks) udf.Block(block, data);
    int result = 0;
    EXPECT_EQ(ListOf(udf.bytes, &result), c.expected);
    EXPECT_EQ(result, c.expected.empty() ? c.result : kPackerEndArchive);
  }
}

// A virtual partition (type 2) is read through its allocation table, the last block written.

TEST_F(UdfTest, AVirtualPartitionIsReadThroughItsTable) {
  UdfBytes udf = VirtualUdf();
  const uint32_t t = PackDosTime(2011, 7, 8, 9, 10, 12);
  int result = 0;
  EXPECT_EQ(ListOf(udf.bytes, &result), (std::vector<Reported>{{"there", 9, t, 0x20}}));
  EXPECT_EQ(result, kPackerEndArchive);
  // Without its table the volume cannot be read.
  udf.Block(99, std::string(2048, '\0'));
  EXPECT_TRUE(ListOf(udf.bytes, &result).empty());
  EXPECT_EQ(result, kPackerBadArchive);

  // mkudffs makes an empty one for CD-R; its root is read through the table.
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  const std::string path = dir_.File("cdr.img");
  ASSERT_TRUE(
      RunTool("mkudffs --media-type=cdr --udfrev=0x0201 --blocksize=2048 --label=T "
              "--new-file '" +
              path + "' 3000"));
  std::unique_ptr<DiscImage> image = OpenDiscImage(path);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(ReadAll(image.get(), &result).empty());
  EXPECT_EQ(result, kPackerEndArchive);
}

// A metadata partition (type 2) is read through the extents of its metadata file, or of the
// mirror when the file is damaged.
// A volume whose file set and root lie in a metadata partition.
UdfBytes MetadataUdf() {
  // Map 1 is a metadata partition on partition 7 whose file's entry lies in block 40 (its mirror
  // in 45): metadata blocks 0 and 1 are blocks 50 and 51, 2 and 3 are 70 and 71. The file set is
  // metadata block 0, the root 2, and the root holds "m" (metadata block 3) and "p" (block 7 of
  // the physical partition).
  UdfBytes udf;
  udf.logical.replace(446, 64, testing::Type2Map("*UDF Metadata Partition"));
  PutU32Le(udf.logical, 446 + 40, 40);
  PutU32Le(udf.logical, 446 + 44, 45);
  PutU32Le(udf.logical, 264, 70);
  PutU32Le(udf.logical, 252, 0);
  PutU16Le(udf.logical, 256, 1);
  udf.Put(261, 0, udf.logical);
  const std::string metadata_file =
      FileEntry(250, 4 * 2048, 0, ShortAd(2 * 2048, 50) + ShortAd(2 * 2048, 70));
  udf.Block(40, metadata_file);
  udf.Block(45, FileEntry(251, 4 * 2048, 0, ShortAd(2 * 2048, 50) + ShortAd(2 * 2048, 70)));
  std::string file_set(512, '\0');
  PutTag(file_set, 256);
  file_set.replace(400, 16, LongAd(2048, 2, 1));
  udf.Block(50, file_set);
  std::string m = Fid("m", 3);
  PutU16Le(m, 20 + 8, 1);
  udf.Block(70, Dir(m + Fid("p", 7)));
  udf.Block(71, FileEntry(5, 9, 3, "123456789"));
  udf.Block(7, FileEntry(5, 4, 3, "1234"));
  return udf;
}

TEST_F(UdfTest, AMetadataPartitionIsReadThroughItsFile) {
  UdfBytes udf = MetadataUdf();
  const uint32_t t = PackDosTime(2011, 7, 8, 9, 10, 12);
  const std::vector<Reported> expected = {{"m", 9, t, 0x20}, {"p", 4, t, 0x20}};
  int result = 0;
  EXPECT_EQ(ListOf(udf.bytes, &result), expected);
  udf.Block(40, std::string(2048, '\0'));
  EXPECT_EQ(ListOf(udf.bytes, &result), expected);
  udf.Block(45, std::string(2048, '\0'));
  EXPECT_TRUE(ListOf(udf.bytes, &result).empty());
  EXPECT_EQ(result, kPackerBadArchive);
}

// Every cut of a volume lists only what the whole one lists, and every byte of its structures
// changed still opens or is refused, without reading past a buffer or running away: the rich
// volume, and those with a virtual (in both forms of its table), a metadata and a sparable
// partition.
TEST_F(UdfTest, EveryCutAndEveryChangedByteOfAVolume) {
  std::vector<Reported> rich;
  struct Structure {
    uint32_t block;
    size_t length;
  };
  const struct {
    const char* what;
    UdfBytes udf;
    std::vector<Structure> structures;
  } volumes[] = {
      // The file set, the root's entry and identifiers, the folder's entry, its continuation and
      // the first of its identifiers.
      {"rich", RichUdf(&rich), {{5, 512}, {6, 176 + 400}, {8, 240}, {15, 64}, {20, 200}}},
      // The logical volume descriptor's maps are in sector 261, outside the partition: block
      // -39. The table's entry, the file set and the root.
      {"virtual", VirtualUdf(), {{99, 216 + 168}, {5, 512}, {6, 176 + 128}}},
      // The metadata file's entry and its mirror's, the file set, the root.
      {"metadata", MetadataUdf(), {{40, 200}, {45, 200}, {50, 512}, {70, 176 + 100}}},
      // The first copy of the sparing table, the moved root, the folder whose identifiers run into
      // a moved packet.
      {"sparable",
       testing::SparedUdf().udf,
       {{210 - UdfBytes::kPartitionStart, testing::SparedUdf::kTableSize},
        {202 - UdfBytes::kPartitionStart, 176 + 88},
        {13, 200}}},
      // The UDF 1.50 table's entry (its data, embedded, ends with the identifier), the file set.
      {"virtual, 1.50 table", VirtualUdf(true), {{99, 176 + 52}, {5, 512}}},
  };
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.what);
    const std::vector<Reported> whole = ListOf(v.udf.bytes);
    ASSERT_FALSE(whole.empty());
    std::set<std::string> names;
    for (const Reported& r : whole) names.insert(r.name);
    for (size_t cut = 16 * 2048; cut <= v.udf.bytes.size(); cut += 1024) {
      for (const Reported& r : ListOf(v.udf.bytes.substr(0, cut))) {
        ASSERT_TRUE(names.count(r.name)) << "cut at " << cut << " lists " << r.name;
      }
    }
    std::vector<Structure> structures = v.structures;
    structures.push_back({static_cast<uint32_t>(261 - UdfBytes::kPartitionStart), 512});
    for (const Structure& s : structures) {
      for (size_t i = 0; i < s.length; ++i) {
        for (const char value : {'\0', '\xFF'}) {
          std::string damaged = v.udf.bytes;
          char& byte = damaged[(UdfBytes::kPartitionStart + s.block) * 2048 + i];
          if (byte == value) continue;
          byte = value;
          const std::vector<Reported> listed = ListOf(damaged);
          ASSERT_LE(listed.size(), whole.size() + 8) << "block " << s.block << " byte " << i;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The walk on images the real tools make.

TEST_F(UdfTest, ImagesFilledByUdfclientListWhatWasWritten) {
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  SKIP_WITHOUT_TOOL("udfclient", "udfclient");
  const bool have_7z = HaveTool("7z");
  const testing::UdfclientTree tree(dir_.File("src"));

  // Type 1 partitions in each UDF revision and descriptor kind mkudffs writes (udfclient writes
  // the files' own entries as it likes), and a sparable partition (type 2), which 7z does not read.
  const struct {
    const char* options;
    bool seven_zip = true;
  } cases[] = {
      {"--media-type=hd --udfrev=0x0102"},
      {"--media-type=hd --udfrev=0x0102 --ad=long"},
      {"--media-type=hd --udfrev=0x0201 --ad=inicb"},
      {"--media-type=hd --udfrev=0x0201 --ad=short"},
      {"--media-type=hd --udfrev=0x0201 --ad=long --noefe"},
      {"--media-type=cdrw --udfrev=0x0201", false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string image = dir_.File("udf.img");
    std::remove(image.c_str());
    // udfclient refuses to write into a volume that is not far larger than what it writes; the
    // image is sparse, so its size costs nothing.
    ASSERT_TRUE(RunTool(std::string("mkudffs --blocksize=2048 --label=T ") + c.options +
                        " --new-file '" + image + "' 100000"));
    const std::string failed = testing::WriteWithUdfclient(image, tree, dir_.File("script"));
    ASSERT_TRUE(failed.empty()) << failed;
    testing::ExpectListsTree(image, tree.expected, have_7z && c.seven_zip);
  }
}

// pycdlib writes UDF 2.60 with 16-bit names beside an ISO 9660 tree that holds a README and a boot
// image alone, as Windows install discs have it: the UDF tree is listed, with the boot image.
TEST_F(UdfTest, ABridgeWhoseUdfTreeHoldsMoreIsListedThroughIt) {
  LUMATREE_SKIP_ON_WINDOWS("its images are made by pycdlib");
  if (lumatree::testing::RunCommand("/usr/bin/python3 -c 'import pycdlib' 2>/dev/null") != 0) {
    GTEST_SKIP() << "pycdlib is not installed (Debian package python3-pycdlib); its images cannot "
                    "be tested";
  }
  const std::string script = dir_.File("make.py");
  const std::string image_path = dir_.File("p.iso");
  WriteFile(script,
            "import io, sys, pycdlib\n"
            "iso = pycdlib.PyCdlib()\n"
            "iso.new(interchange_level=3, joliet=3, udf='2.60')\n"
            "def add(data, udf_path, iso_path=None, joliet_path=None):\n"
            "    iso.add_fp(io.BytesIO(data), len(data), iso_path=iso_path, udf_path=udf_path,\n"
            "               joliet_path=joliet_path)\n"
            "iso.add_directory(udf_path='/Dokumente')\n"
            "add(b'hello', '/Gr\\u00fc\\u00dfe.txt')\n"
            "add(b'x' * 3000, '/Dokumente/\\u4e2d\\u6587.doc')\n"
            "add(b'readme', '/README.TXT', iso_path='/README.TXT;1', joliet_path='/README.TXT')\n"
            "add(b'b' * 2048, '/boot.img', iso_path='/BOOT.IMG;1')\n"
            "iso.add_eltorito('/BOOT.IMG;1', bootcatfile='/BOOT.CAT;1', "
            "udf_bootcatfile='/boot.cat')\n"
            "iso.write(sys.argv[1])\n");
  ASSERT_TRUE(RunTool("/usr/bin/python3 '" + script + "' '" + image_path + "'"));
  std::unique_ptr<DiscImage> image = OpenDiscImage(image_path);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->udf_bridge.size(), 1u);
  int result = 0;
  const std::vector<Reported> reported = ReadAll(image.get(), &result);
  EXPECT_EQ(result, kPackerEndArchive);
  const std::vector<Listed> udf_tree = {
      {"Dokumente", 0, true},
      {lumatree::testing::Ansi("Dokumente\\中文.doc"), 3000},
      {lumatree::testing::Ansi("Grüße.txt"), 5},
      {"README.TXT", 6},
      {"boot.cat", 2048},
      {"boot.img", 2048},
  };
  std::vector<Listed> expected = udf_tree;
  expected.push_back({"boot.images", 0, true});
  expected.push_back({"boot.images\\no_emul.00", 2048});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Describe(Walked(reported, false)), Describe(expected));
  // Times are not compared: pycdlib records its zone in 15-minute units where UDF counts
  // minutes, and 7z applies that zone.
  if (HaveTool("7z")) {
    std::vector<Listed> seven = SevenZipListing(image_path);
    for (Listed& l : seven) l.time = 0;
    EXPECT_EQ(Describe(udf_tree), Describe(seven));
  }
}

}  // namespace
}  // namespace lumatree::discimage
