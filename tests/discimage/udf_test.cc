// The UDF switch and recognition: images made by mkudffs and genisoimage -udf, the shared samples,
// and descriptors built byte by byte whose lengths and chains point where they should not.
#include "discimage/udf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discimage/image_builder.h"

namespace lumatree::discimage {
namespace {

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
using testing::RunTool;

class UdfTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetSeam(&seam_); }
  void TearDown() override { platform::SetSeam(nullptr); }
  void Switch(const char* value) {
    if (value == nullptr) {
      seam_.variables.erase(kUdfSwitch);
    } else {
      seam_.variables[kUdfSwitch] = value;
    }
  }
  // Opens bytes; with a UDF volume, checks that it lists nothing and reads as unreadable.
  std::unique_ptr<DiscImage> OpenUdf(const std::string& bytes) {
    std::unique_ptr<DiscImage> image = OpenBytes(bytes);
    if (image == nullptr) return image;
    EXPECT_EQ(image->volumes.size(), 1u);
    EXPECT_TRUE(image->volumes[0].udf_mark);
    int result = 0;
    EXPECT_TRUE(ReadAll(image.get(), &result).empty());
    EXPECT_EQ(result, kPackerBadArchive);
    return image;
  }
  EnvironmentSeam seam_;
  TempDir dir_;
};

TEST_F(UdfTest, AUdfOnlyImageOpensOnlyWithTheSwitchOn) {
  SKIP_WITHOUT_TOOL("mkudffs", "udftools");
  const std::string path = dir_.File("udf.img");
  ASSERT_TRUE(RunTool("truncate -s 4M '" + path +
                      "' && mkudffs --media-type=hd --blocksize=2048 "
                      "--label=TEST '" +
                      path + "'"));
  const std::string bytes = ReadFile(path);
  Switch(nullptr);
  EXPECT_EQ(OpenBytes(bytes), nullptr);
  Switch("");
  EXPECT_EQ(OpenBytes(bytes), nullptr);
  for (const char* value : {"1", "0"}) {
    SCOPED_TRACE(value);
    Switch(value);
    std::unique_ptr<DiscImage> image = OpenUdf(bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->sector_size, 2048u);
    const UdfDescriptors& udf = image->volumes[0].udf;
    EXPECT_EQ(udf.primary.size(), 1u);
    EXPECT_EQ(udf.partitions.size(), 1u);
    EXPECT_EQ(udf.logical.size(), 1u);
    EXPECT_EQ(udf.file_sets.size(), 1u);
  }
  // The switch is read at every open: off again, the image is refused again.
  Switch(nullptr);
  EXPECT_EQ(OpenBytes(bytes), nullptr);
}

TEST_F(UdfTest, ABridgeImageIsReadThroughItsIso9660TreeEitherWay) {
  SKIP_WITHOUT_TOOL("genisoimage", "genisoimage");
  WriteFile(dir_.File("root/docs/a.txt"), "alpha");
  WriteFile(dir_.File("root/b.txt"), "bee");
  const std::string path = dir_.File("bridge.iso");
  ASSERT_TRUE(RunTool("genisoimage -quiet -udf -J -o '" + path + "' '" + dir_.File("root") + "'"));
  const std::string bytes = ReadFile(path);
  const std::vector<std::string> expected = {"b.txt", "docs", "docs\\a.txt"};
  Switch(nullptr);
  EXPECT_EQ(NamesOf(bytes), expected);
  Switch("1");
  EXPECT_EQ(NamesOf(bytes), expected);
}

TEST_F(UdfTest, SharedSamples) {
  std::string why;
  const std::string dir = SharedFixturesDir(&why);
  if (dir.empty()) GTEST_SKIP() << why;
  const std::string udf_only = ReadFile(dir + "/iso/udf_only_102.iso");
  const std::string bridge = ReadFile(dir + "/iso/udf_bridge_genisoimage.iso");
  Switch(nullptr);
  EXPECT_EQ(OpenBytes(udf_only), nullptr);
  const std::vector<std::string> bridge_names = NamesOf(bridge);
  EXPECT_FALSE(bridge_names.empty());
  Switch("on");
  EXPECT_NE(OpenUdf(udf_only), nullptr);
  EXPECT_EQ(NamesOf(bridge), bridge_names);
}

// A UDF image built byte by byte: the recognition sequence, an anchor at sector 256 pointing at a
// main descriptor sequence at sector 260 that holds a partition descriptor (partition 7 from
// sector 300) and a logical volume descriptor whose file set lies in logical block 5 of it.
struct UdfBytes {
  UdfBytes() : bytes(320 * 2048, '\0') {
    Put(16, 0, std::string("\0BEA01\x01", 7));
    Put(17, 0, std::string("\0NSR02\x01", 7));
    Put(18, 0, std::string("\0TEA01\x01", 7));
    std::string anchor(512, '\0');
    PutU16Le(anchor, 0, 2);
    PutU32Le(anchor, 16, 4 * 2048);
    PutU32Le(anchor, 20, 260);
    Put(256, 0, anchor);
    std::string partition(512, '\0');
    PutU16Le(partition, 0, 5);
    PutU16Le(partition, 22, 7);
    PutU32Le(partition, 188, 300);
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
    PutU16Le(file_set, 0, 256);
    Put(305, 0, file_set);
  }
  void Put(uint32_t sector, size_t offset, const std::string& data) {
    bytes.replace(sector * 2048 + offset, data.size(), data);
  }
  std::string bytes;
  std::string logical;
};

TEST_F(UdfTest, DescriptorsThatPointAstrayAreNotFollowed) {
  Switch("1");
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

}  // namespace
}  // namespace lumatree::discimage
