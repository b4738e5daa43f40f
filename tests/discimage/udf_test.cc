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
#include "platform/dos_time.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::HaveTool;
using lumatree::testing::ReadFile;
using lumatree::testing::SharedFixturesDir;
using lumatree::testing::TempDir;
using lumatree::testing::WriteFile;
using testing::EnvironmentSeam;
using testing::NamesOf;
using testing::OpenBytes;
using testing::PutU16Le;
using testing::PutU32Le;
using testing::ReadAll;
using testing::Reported;
using testing::RunTool;

class UdfTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetSeam(&seam_); }
  void TearDown() override { platform::SetSeam(nullptr); }
  // Opens bytes and checks that they hold one UDF volume.
  std::unique_ptr<DiscImage> OpenUdf(const std::string& bytes) {
    std::unique_ptr<DiscImage> image = OpenBytes(bytes);
    if (image == nullptr) return image;
    EXPECT_EQ(image->volumes.size(), 1u);
    EXPECT_TRUE(image->volumes[0].udf_mark);
    return image;
  }
  EnvironmentSeam seam_;
  TempDir dir_;
};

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

// Sets a descriptor tag: identifier, version 2, and the checksum over the tag's other bytes.
void PutTag(std::string& d, uint16_t identifier, uint32_t location = 0) {
  PutU16Le(d, 0, identifier);
  PutU16Le(d, 2, 2);
  PutU32Le(d, 12, location);
  uint8_t sum = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(d[i]));
  }
  d[4] = static_cast<char>(sum);
}

// A long allocation descriptor: length (with its kind in the top two bits), block, partition.
std::string LongAd(uint32_t length, uint32_t block, uint16_t partition = 0) {
  std::string ad(16, '\0');
  PutU32Le(ad, 0, length);
  PutU32Le(ad, 4, block);
  PutU16Le(ad, 8, partition);
  return ad;
}
std::string ShortAd(uint32_t length, uint32_t block) {
  std::string ad(8, '\0');
  PutU32Le(ad, 0, length);
  PutU32Le(ad, 4, block);
  return ad;
}

// A 12-byte timestamp.
struct Stamp {
  int year = 2011, month = 7, day = 8, hour = 9, minute = 10, second = 12;
  uint16_t zone = 0x1000 | 60;  // local time, 60 minutes east
};
std::string Timestamp(const Stamp& t) {
  std::string ts(12, '\0');
  PutU16Le(ts, 0, t.zone);
  PutU16Le(ts, 2, static_cast<uint16_t>(t.year));
  ts[4] = static_cast<char>(t.month);
  ts[5] = static_cast<char>(t.day);
  ts[6] = static_cast<char>(t.hour);
  ts[7] = static_cast<char>(t.minute);
  ts[8] = static_cast<char>(t.second);
  return ts;
}

// A file entry (or, extended, an extended file entry) of the given file type whose allocation
// descriptors of kind ad_kind (0 short, 1 long, 3 embedded data) are `descriptors`.
std::string FileEntry(uint8_t file_type, uint64_t size, uint16_t ad_kind,
                      const std::string& descriptors, bool extended = false, Stamp time = {},
                      uint16_t strategy = 4) {
  std::string e(2048, '\0');
  PutTag(e, extended ? 266 : 261);
  PutU16Le(e, 16 + 4, strategy);
  PutU16Le(e, 16 + 8, strategy == 4096 ? 3 : 1);  // entries the ICB holds
  e[16 + 11] = static_cast<char>(file_type);
  PutU16Le(e, 16 + 18, ad_kind);
  PutU32Le(e, 56, static_cast<uint32_t>(size));
  PutU32Le(e, 60, static_cast<uint32_t>(size >> 32));
  e.replace(extended ? 92 : 84, 12, Timestamp(time));
  PutU32Le(e, extended ? 212 : 172, static_cast<uint32_t>(descriptors.size()));
  e.replace(extended ? 216 : 176, descriptors.size(), descriptors);
  return e;
}

// A file identifier descriptor: the name as compression 8 (or as given when it starts with its
// own compression byte), characteristics, and the ICB's block.
std::string Fid(const std::string& name, uint32_t icb, uint8_t characteristics = 0,
                bool raw_name = false) {
  const std::string identifier = name.empty() || raw_name ? name : "\x08" + name;
  std::string f((38 + identifier.size() + 3) / 4 * 4, '\0');
  PutTag(f, 257);
  PutU16Le(f, 16, 1);
  f[18] = static_cast<char>(characteristics);
  f[19] = static_cast<char>(identifier.size());
  f.replace(20, 16, LongAd(2048, icb));
  f.replace(38, identifier.size(), identifier);
  return f;
}

// An anchor volume descriptor pointer: the main sequence's sector and length, and the reserve's.
std::string Anchor(uint32_t main, uint32_t length, uint32_t reserve = 0,
                   uint32_t reserve_length = 0) {
  std::string anchor(512, '\0');
  PutU32Le(anchor, 16, length);
  PutU32Le(anchor, 20, main);
  PutU32Le(anchor, 24, reserve_length);
  PutU32Le(anchor, 28, reserve);
  PutTag(anchor, 2);
  return anchor;
}

// A UDF image built byte by byte: the recognition sequence, an anchor at sector 256 pointing at a
// main descriptor sequence at sector 260 that holds a partition descriptor (partition 7 from
// sector 300, 100 blocks long) and a logical volume descriptor whose file set lies in logical
// block 5 of it, with its root directory's ICB in block 6.
struct UdfBytes {
  static constexpr uint32_t kPartitionStart = 300;
  static constexpr uint32_t kRoot = 6;

  UdfBytes() : bytes(400 * 2048, '\0') {
    Put(16, 0, std::string("\0BEA01\x01", 7));
    Put(17, 0, std::string("\0NSR02\x01", 7));
    Put(18, 0, std::string("\0TEA01\x01", 7));
    Put(256, 0, Anchor(260, 4 * 2048));
    std::string partition(512, '\0');
    PutU16Le(partition, 0, 5);
    PutU16Le(partition, 22, 7);
    PutU32Le(partition, 188, kPartitionStart);
    PutU32Le(partition, 192, 100);
    Put(260, 0, partition);
    logical = std::string(512, '\0');
    PutU16Le(logical, 0, 6);
    PutU32Le(logical, 212, 2048);
    PutU32Le(logical, 248, 2048);  // file set extent: length, block 5, partition reference 0
    PutU32Le(logical, 252, 5);
    PutU32Le(logical, 264, 6);
    logical[440] = 1;  // a type 1 map of 6 bytes for partition 7
    logical[441] = 6;
    PutU16Le(logical, 444, 7);
    Put(261, 0, logical);
    std::string file_set(512, '\0');
    PutTag(file_set, 256);
    file_set.replace(400, 16, LongAd(2048, kRoot));
    Put(kPartitionStart + 5, 0, file_set);
  }
  void Put(uint32_t sector, size_t offset, const std::string& data) {
    bytes.replace(sector * 2048 + offset, data.size(), data);
  }
  // Writes data into logical block `block` of the partition.
  void Block(uint32_t block, const std::string& data) { Put(kPartitionStart + block, 0, data); }
  // A directory whose FIDs are embedded in its entry at `block`.
  void Directory(uint32_t block, const std::string& fids) {
    Block(block, FileEntry(4, fids.size(), 3, fids));
  }
  std::string bytes;
  std::string logical;
};

// A directory entry whose identifiers are embedded in it.
std::string Dir(const std::string& fids) {
  return FileEntry(4, fids.size(), 3, fids);
}

// What an image lists, or nothing when it does not open.
std::vector<Reported> ListOf(const std::string& bytes, int* result = nullptr) {
  std::unique_ptr<DiscImage> image = OpenBytes(bytes);
  if (image == nullptr) return {};
  return ReadAll(image.get(), result);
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
// A volume whose file set and root lie in a virtual partition.
UdfBytes VirtualUdf() {
  // Byte-built: map 1 is virtual on partition 7; the table (in the partition's last block, 99)
  // maps virtual block 3, the file set, to block 5, and 0, the root, to block 6; virtual block 1
  // is unmapped and 2 maps to 7.
  UdfBytes udf;
  udf.logical.replace(446, 64, std::string(64, '\0'));
  udf.logical[446] = 2;
  udf.logical[447] = 64;
  udf.logical.replace(446 + 5, 22, "*UDF Virtual Partition");
  PutU16Le(udf.logical, 446 + 38, 7);
  PutU32Le(udf.logical, 264, 70);
  PutU32Le(udf.logical, 252, 3);  // the file set: virtual block 3
  PutU16Le(udf.logical, 256, 1);
  udf.Put(261, 0, udf.logical);
  std::string file_set(512, '\0');
  PutTag(file_set, 256);
  file_set.replace(400, 16, LongAd(2048, 0, 1));
  udf.Block(5, file_set);
  auto virtual_fid = [](const std::string& name, uint32_t block) {
    std::string f = Fid(name, block);
    PutU16Le(f, 20 + 8, 1);
    return f;
  };
  udf.Directory(6, virtual_fid("gone", 1) + virtual_fid("there", 2));
  udf.Block(7, FileEntry(5, 9, 3, "123456789"));
  std::string table(152, '\0');
  PutU16Le(table, 0, 152);
  for (uint32_t block : {6u, 0xFFFFFFFFu, 7u, 5u}) {
    std::string entry(4, '\0');
    PutU32Le(entry, 0, block);
    table += entry;
  }
  udf.Block(99, FileEntry(248, table.size(), 3, table, true));
  return udf;
}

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
  udf.logical.replace(446, 64, std::string(64, '\0'));
  udf.logical[446] = 2;
  udf.logical[447] = 64;
  udf.logical.replace(446 + 5, 23, "*UDF Metadata Partition");
  PutU16Le(udf.logical, 446 + 38, 7);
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
// volume, and those with a virtual and a metadata partition.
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

// One entry as compared: path, size (0 for folders, whose size 7z does not give), folder or not.
struct Listed {
  std::string path;
  uint64_t size = 0;
  bool folder = false;
  uint32_t time = 0;  // compared only where the source of the expectation knows it
  bool operator<(const Listed& o) const { return path < o.path; }
};

std::vector<Listed> Walked(const std::vector<Reported>& reported, bool with_times) {
  std::vector<Listed> out;
  for (const Reported& r : reported) {
    const bool folder = (r.attributes & 0x10) != 0;
    out.push_back({r.name, folder ? 0 : r.size, folder, with_times ? r.time : 0});
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Describe(const std::vector<Listed>& list) {
  std::ostringstream os;
  for (const Listed& l : list) {
    os << l.path << (l.folder ? "\\" : "") << " " << l.size << " 0x" << std::hex << l.time
       << std::dec << "\n";
  }
  return os.str();
}

// What `7z l -slt` lists, times as DOS time words of the printed (UTC) time.
std::vector<Listed> SevenZipListing(const std::string& image) {
  std::string out;
  EXPECT_EQ(lumatree::testing::RunCommand(
                "TZ=UTC 7z l -slt " + lumatree::testing::ShellQuote(image) + " 2>&1", &out),
            0)
      << out;
  std::vector<Listed> list;
  std::istringstream in(out.substr(std::min(out.size(), out.find("----------"))));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Path = ", 0) == 0) {
      list.push_back({line.substr(7)});
      std::replace(list.back().path.begin(), list.back().path.end(), '/', '\\');
    } else if (list.empty()) {
      continue;
    } else if (line.rfind("Size = ", 0) == 0 && line.size() > 7) {
      list.back().size = std::stoull(line.substr(7));
    } else if (line == "Folder = +") {
      list.back().folder = true;
    } else if (line.rfind("Modified = ", 0) == 0) {
      int y, mo, d, h, mi, se;
      if (std::sscanf(line.c_str() + 11, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) == 6) {
        list.back().time = PackDosTime(y, mo, d, h, mi, se);
      }
    }
  }
  std::sort(list.begin(), list.end());
  return list;
}

TEST_F(UdfTest, ImagesFilledByUdfclientListWhatWasWritten) {
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  SKIP_WITHOUT_TOOL("udfclient", "udfclient");
  const bool have_7z = HaveTool("7z");
  // The source tree: a small file (embedded in its entry where the writer does that), one of
  // several blocks, a folder whose 40 long names fill more than one block of identifiers, and a
  // folder holding a file and an empty folder.
  const std::string src = dir_.File("src");
  std::vector<Listed> expected = {{"a.txt", 5},     {"b.bin", 5000},   {"many", 0, true},
                                  {"sub", 0, true}, {"sub\\c.txt", 1}, {"sub\\empty", 0, true}};
  WriteFile(src + "/a.txt", "hello");
  WriteFile(src + "/b.bin", std::string(5000, 'b'));
  WriteFile(src + "/sub/c.txt", "c");
  std::string many;
  for (int i = 10; i < 50; ++i) {
    const std::string name = "a-rather-long-file-name-that-fills-the-folder-" + std::to_string(i);
    WriteFile(src + "/many/" + name, std::to_string(i));
    expected.push_back({"many\\" + name, 2});
    many += " " + name;
  }
  std::sort(expected.begin(), expected.end());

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
    std::string listing;
    lumatree::testing::RunCommand("printf 'ls\\nquit\\n' | udfclient -b 2048 '" + image + "' 2>&1",
                                  &listing);
    const size_t at = listing.find(":T:T:LinuxUDF");
    ASSERT_NE(at, std::string::npos) << listing;
    const std::string volume =
        listing.substr(listing.rfind(' ', at) + 1, at + 13 - listing.rfind(' ', at) - 1);
    const std::string script = "cd " + volume + "\nlcd " + src +
                               "\nmput a.txt b.bin\nmkdir many\n" + "mkdir sub\ncd many\nlcd " +
                               src + "/many\nmput" + many + "\ncd ..\ncd sub\nlcd " + src +
                               "/sub\nmput c.txt\nmkdir empty\nquit\n";
    WriteFile(dir_.File("script"), script);
    ASSERT_TRUE(RunTool("udfclient -W -b 2048 '" + image + "' < '" + dir_.File("script") +
                        "' > /dev/null"));

    std::unique_ptr<DiscImage> opened = OpenDiscImage(image);
    ASSERT_NE(opened, nullptr);
    int result = 0;
    const std::vector<Reported> reported = ReadAll(opened.get(), &result);
    EXPECT_EQ(result, kPackerEndArchive);
    EXPECT_EQ(Describe(Walked(reported, false)), Describe(expected));
    // A folder's contents follow it.
    for (size_t i = 0; i < reported.size(); ++i) {
      const size_t slash = reported[i].name.rfind('\\');
      if (slash == std::string::npos) continue;
      const std::string parent = reported[i].name.substr(0, slash);
      bool before = false;
      for (size_t k = 0; k < i; ++k) before = before || reported[k].name == parent;
      EXPECT_TRUE(before) << reported[i].name;
    }
    // udfclient records UTC times (zone 0), which 7z prints as they are under TZ=UTC.
    if (have_7z && c.seven_zip) {
      EXPECT_EQ(Describe(Walked(reported, true)), Describe(SevenZipListing(image)));
    }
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
