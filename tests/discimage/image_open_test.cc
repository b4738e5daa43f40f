// Opening images: every sector layout, what is refused, the Joliet choice and the volume search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discimage/image_builder.h"

namespace lumatree::discimage {
namespace {

using testing::FileRecord;
using testing::IsoImage;
using testing::Layout;
using testing::NamesOf;
using testing::OpenBytes;
using testing::SmallIso;
using testing::ToLayout;
using testing::Ucs2;

const std::vector<std::string> kSmallIsoNames = {"readme.txt", "docs", "docs\\a.txt"};

TEST(ImageOpenTest, EverySectorLayoutReadsTheSameTree) {
  const std::string iso = SmallIso();
  const std::string raw = ToLayout(iso, Layout::kRaw2352Mode1);
  const struct {
    const char* layout;
    std::string bytes;
    uint32_t sector_size;
    uint64_t origin;
  } cases[] = {
      {"2048-byte sectors", iso, 2048, 0},
      {"after a 300-byte header", std::string(300, 'h') + iso, 2048, 300},
      {"after a 100-byte header", std::string(100, 'h') + iso, 2048, 100},
      {"after a 4096-byte header", std::string(4096, 'h') + iso, 2048, 4096},
      {"raw 2352, mode 1", raw, 2352, 16},
      {"raw 2352, mode 2 form 1", ToLayout(iso, Layout::kRaw2352Mode2Form1), 2352, 24},
      {"2336-byte sectors", ToLayout(iso, Layout::k2336), 2336, 8},
      {"after a 150-sector pregap", std::string(150 * 2048, '\0') + iso, 2048, 150 * 2048},
      {"raw 2352 after a 150-sector pregap", std::string(150 * 2352, '\0') + raw, 2352,
       16 + 150 * 2352},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    std::unique_ptr<DiscImage> image = OpenBytes(c.bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->sector_size, c.sector_size);
    EXPECT_EQ(SectorPosition(*image, 0), c.origin);
    ASSERT_EQ(image->volumes.size(), 1u);
    EXPECT_TRUE(image->volumes[0].joliet);
    EXPECT_EQ(image->volumes[0].sector, 16u);
    EXPECT_EQ(NamesOf(c.bytes), kSmallIsoNames);
  }
}

TEST(ImageOpenTest, FilesThatAreNoImagesAreRefused) {
  const std::string iso = SmallIso();
  // The primary descriptor placed right behind the first MiB that the scan looks at.
  std::string far = std::string(1024 * 1024, '\0') + iso;
  // A primary descriptor whose logical block size is 0 (or 1), with no second descriptor behind
  // it to measure the sector size by: sectors of that size would divide by zero or overlap.
  IsoImage zero_size(40);
  zero_size.Descriptor(16, 1, 20, 2048, 40, /*block_size=*/0);
  zero_size.Directory(20, 20, {FileRecord(24, 5, "A;1")});
  IsoImage tiny_size = zero_size;
  tiny_size.Descriptor(16, 1, 20, 2048, 40, /*block_size=*/1);
  // Descriptors, but none of them primary.
  IsoImage no_primary(40);
  no_primary.Descriptor(16, 2, 20, 2048, 40);
  no_primary.Terminator(17);

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a program", "MZ" + iso.substr(2)},
      {"a program, lower case", "mz" + iso.substr(2)},
      {"a ZIP archive", "PK" + iso.substr(2)},
      {"a RAR archive", "Rar!" + iso.substr(4)},
      {"shorter than 32 bytes", "CD001"},
      {"ending before a whole scan window", iso.substr(0, 32768 + 2052)},
      {"primary descriptor beyond the scanned MiB", far},
      {"sector size 0", zero_size.bytes()},
      {"sector size 1", tiny_size.bytes()},
      {"no primary descriptor", no_primary.bytes()},
      {"nothing at all", std::string(200000, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpenBytes(c.bytes), nullptr);
  }
  EXPECT_EQ(OpenDiscImage("/nonexistent/image.iso"), nullptr);
  // The last position the scan accepts.
  EXPECT_NE(OpenBytes(std::string(1024 * 1024 - 2048, '\0') + iso), nullptr);
}

TEST(ImageOpenTest, JolietIsTheFirstSupplementaryDescriptorWithARoot) {
  IsoImage image(40);
  image.Primary(16, 22);
  // An ISO 9660:1999 enhanced descriptor (version 2) holds 8-bit names, like the primary one: it
  // is passed over. So is a supplementary descriptor without a root directory.
  image.Descriptor(17, 2, 22, 2048, 40, 2048, /*version=*/2);
  image.Descriptor(18, 2, 0, 0, 40);
  image.Joliet(19, 30);
  image.Terminator(20);
  image.Directory(22, 22, {FileRecord(24, 5, "README.TXT;1")});
  image.Directory(30, 30, {FileRecord(24, 5, Ucs2("readme.txt;1"))});
  std::unique_ptr<DiscImage> opened = OpenBytes(image.bytes());
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->volumes.size(), 1u);
  EXPECT_TRUE(opened->volumes[0].joliet);
  EXPECT_EQ(NamesOf(image.bytes()), std::vector<std::string>{"readme.txt"});

  // Without a Joliet descriptor the primary tree is read.
  IsoImage plain = image;
  plain.Terminator(19);
  opened = OpenBytes(plain.bytes());
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(opened->volumes[0].joliet);
  EXPECT_EQ(NamesOf(plain.bytes()), std::vector<std::string>{"README.TXT"});
}

// A multisession image: session k's descriptors at its first sector + 16, its tree behind them,
// and the session's own size as its volume space size (as genisoimage -C and xorriso -C write it).
std::string Sessions(int count, uint32_t first_space_size = 0) {
  constexpr uint32_t kPerSession = 24;
  IsoImage image(kPerSession * static_cast<uint32_t>(count) + 16);
  for (int k = 0; k < count; ++k) {
    const uint32_t base = kPerSession * static_cast<uint32_t>(k);
    const uint32_t space = k == 0 && first_space_size != 0 ? first_space_size : kPerSession;
    image.Descriptor(base + 16, 1, base + 20, 2048, space);
    image.Terminator(base + 17);
    image.Directory(base + 20, base + 20,
                    {FileRecord(base + 22, 1, "S" + std::to_string(k + 1) + ".TXT;1")});
  }
  return image.bytes();
}

TEST(ImageOpenTest, EachSessionOfAMultisessionImageIsAFolder) {
  EXPECT_EQ(NamesOf(Sessions(1)), std::vector<std::string>{"S1.TXT"});
  EXPECT_EQ(NamesOf(Sessions(2)),
            (std::vector<std::string>{"session1\\S1.TXT", "session2\\S2.TXT"}));
  const std::vector<std::string> ten = NamesOf(Sessions(10));
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.front(), "session01\\S1.TXT");
  EXPECT_EQ(ten[8], "session09\\S9.TXT");
  EXPECT_EQ(ten.back(), "session10\\S10.TXT");
  // A volume claiming no space does not stop the search, nor make it find the same volume again.
  EXPECT_EQ(NamesOf(Sessions(2, /*first_space_size=*/0xFFFFFFFFu)),
            std::vector<std::string>{"S1.TXT"});
  IsoImage zero_space(64);
  zero_space.Descriptor(16, 1, 20, 2048, 0);
  zero_space.Directory(20, 20, {FileRecord(22, 1, "A.TXT;1")});
  zero_space.Descriptor(40, 1, 44, 2048, 64);
  zero_space.Directory(44, 44, {FileRecord(22, 1, "B.TXT;1")});
  EXPECT_EQ(NamesOf(zero_space.bytes()),
            (std::vector<std::string>{"session1\\A.TXT", "session2\\B.TXT"}));
}

TEST(ImageOpenTest, APrimaryDescriptorWhoseRootCannotBeReadIsPassedOver) {
  IsoImage image(40);
  image.Descriptor(16, 1, 5000, 2048, 40);  // root far past the end of the file
  image.Descriptor(17, 1, 20, 2048, 40);
  image.Terminator(18);
  image.Directory(20, 20, {FileRecord(24, 5, "FOUND.TXT;1")});
  std::unique_ptr<DiscImage> opened = OpenBytes(image.bytes());
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->volumes.size(), 1u);
  EXPECT_EQ(opened->volumes[0].sector, 17u);
  EXPECT_EQ(NamesOf(image.bytes()), std::vector<std::string>{"FOUND.TXT"});
}

}  // namespace
}  // namespace lumatree::discimage
