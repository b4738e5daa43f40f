// El Torito boot images: images made by the mastering tools, and catalogues built byte by byte
// for the rules no tool breaks.
#include "discimage/el_torito.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "discimage/iso9660_layout.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::ReadFile;
using lumatree::testing::TempDir;
using lumatree::testing::WriteFile;
using testing::FileRecord;
using testing::IsoImage;
using testing::OpenBytes;
using testing::PutU16Le;
using testing::PutU32Le;
using testing::PutU8;
using testing::ReadAll;
using testing::Reported;
using testing::RunTool;

struct BootImage {
  std::string name;
  uint64_t size;
  bool operator==(const BootImage&) const = default;
};
std::ostream& operator<<(std::ostream& os, const BootImage& b) {
  return os << "{" << b.name << ", " << b.size << "}";
}

// The boot images an image reports: the files of boot.images, after checking the folder itself.
std::vector<BootImage> BootImagesOf(const std::string& bytes, const std::string& folder = "") {
  std::vector<BootImage> images;
  std::unique_ptr<DiscImage> image = OpenBytes(bytes);
  EXPECT_NE(image, nullptr);
  if (image == nullptr) return images;
  const std::string prefix = folder + "boot.images\\";
  for (const Reported& r : ReadAll(image.get())) {
    if (r.name == folder + "boot.images") {
      EXPECT_EQ(r.attributes, 0x32);
      EXPECT_EQ(r.time, 0u);
    } else if (r.name.starts_with(prefix)) {
      EXPECT_EQ(r.attributes, 0x20);
      EXPECT_EQ(r.time, 0u);
      images.push_back({r.name.substr(prefix.size()), r.size});
    }
  }
  return images;
}

// ---------------------------------------------------------------------------------------------
// Images made by genisoimage and xorriso.

class ToolBootTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& tool_and_options) {
    const std::string iso = dir_.File("boot.iso");
    if (!RunTool(tool_and_options + " -quiet -o '" + iso + "' '" + dir_.File("root") + "'")) {
      return "";
    }
    return ReadFile(iso);
  }
  // A hard-disk image: a partition table whose first partition starts at sector 1 and holds 63.
  void HardDisk(const std::string& name) {
    std::string disk(64 * 512, '\0');
    PutU8(disk, 446, 0x80);
    PutU8(disk, 446 + 4, 0x83);
    PutU8(disk, 446 + 1, 1);  // CHS of the start and end, which the tools check for sense
    PutU8(disk, 446 + 2, 2);
    PutU8(disk, 446 + 5, 1);
    PutU8(disk, 446 + 6, 32);
    PutU8(disk, 446 + 7, 0);
    PutU32Le(disk, 454, 1);
    PutU32Le(disk, 458, 63);
    PutU8(disk, 510, 0x55);
    PutU8(disk, 511, 0xAA);
    WriteFile(dir_.File("root/" + name), disk);
  }
  TempDir dir_;
};

TEST_F(ToolBootTest, GenisoimageEmulationTypes) {
  SKIP_WITHOUT_TOOL("genisoimage", "genisoimage");
  WriteFile(dir_.File("root/loader.bin"), std::string(3000, 'L'));
  WriteFile(dir_.File("root/f120.img"), std::string(1228800, 'f'));
  WriteFile(dir_.File("root/f144.img"), std::string(1474560, 'f'));
  WriteFile(dir_.File("root/f288.img"), std::string(2949120, 'f'));
  HardDisk("disk.img");
  const struct {
    const char* options;
    std::vector<BootImage> images;
  } cases[] = {
      {"-b loader.bin -no-emul-boot -boot-load-size 4", {{"no_emul.00", 2048}}},
      {"-b f120.img", {{"floppy_1.20.00.ima", 1228800}}},
      {"-b f144.img", {{"floppy_1.44.00.ima", 1474560}}},
      {"-b f288.img", {{"floppy_2.88.00.ima", 2949120}}},
      {"-b disk.img -hard-disk-boot", {{"harddisk.00", 64 * 512}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string iso = Make(std::string("genisoimage ") + c.options);
    EXPECT_EQ(BootImagesOf(iso), c.images);
  }
  // A plain image has no boot record: no folder.
  EXPECT_TRUE(BootImagesOf(Make("genisoimage")).empty());
}

TEST_F(ToolBootTest, XorrisoWithSeveralBootEntriesInSeveralSections) {
  SKIP_WITHOUT_TOOL("xorriso", "xorriso");
  WriteFile(dir_.File("root/bios1.img"), std::string(2048, 'a'));
  WriteFile(dir_.File("root/bios2.img"), std::string(4096, 'b'));
  WriteFile(dir_.File("root/efi.img"), std::string(65536, 'e'));
  // The default entry, then a section of BIOS entries and a section of UEFI entries: every
  // section is read, not only the first.
  const std::string iso = Make(
      "xorriso -as mkisofs -b bios1.img -no-emul-boot -boot-load-size 4 -eltorito-alt-boot "
      "-b bios2.img -no-emul-boot -eltorito-alt-boot -e efi.img -no-emul-boot");
  EXPECT_EQ(BootImagesOf(iso),
            (std::vector<BootImage>{
                {"no_emul.00", 4 * 512}, {"no_emul.01", 8 * 512}, {"no_emul.02", 65536}}));
}

// ---------------------------------------------------------------------------------------------
// Catalogues built byte by byte.

std::string Entry(uint8_t indicator, uint8_t media, uint16_t count, uint32_t load) {
  std::string e(32, '\0');
  PutU8(e, 0, indicator);
  PutU8(e, 1, media);
  PutU16Le(e, 6, count);
  PutU32Le(e, 8, load);
  return e;
}
std::string SectionHeader(uint8_t indicator, uint16_t count) {
  std::string h(32, '\0');
  PutU8(h, 0, indicator);
  PutU16Le(h, 2, count);
  return h;
}
std::string Validation(bool good_key = true, int checksum_error = 0) {
  std::string v(32, '\0');
  PutU8(v, 0, 1);
  PutU8(v, 30, 0x55);
  PutU8(v, 31, good_key ? 0xAA : 0xAB);
  uint16_t sum = 0;
  for (int i = 0; i < 32; i += 2) {
    sum = static_cast<uint16_t>(sum +
                                (static_cast<uint8_t>(v[i]) | static_cast<uint8_t>(v[i + 1]) << 8));
  }
  PutU16Le(v, 28, static_cast<uint16_t>(-sum + checksum_error));
  return v;
}

// An image whose boot record (sector 17) points at a catalogue in sector 21 onwards; sector 30
// holds a master boot record whose first partition ends at sector 1063.
std::string BootableIso(const std::string& catalogue, bool with_boot_record = true) {
  IsoImage image(60);
  image.Primary(16, 20);
  if (with_boot_record) {
    image.Put(17, 0, std::string("\0CD001\x01", 7));
    image.Put(17, 7, std::string(iso9660::kElToritoIdentifier));
    std::string sector(4, '\0');
    PutU32Le(sector, 0, 21);
    image.Put(17, 71, sector);
  }
  image.Terminator(18);
  image.Directory(20, 20, {FileRecord(40, 1, "FILE.TXT;1")});
  image.Put(21, 0, catalogue);
  std::string mbr(512, '\0');
  PutU32Le(mbr, 454, 63);
  PutU32Le(mbr, 458, 1000);
  PutU8(mbr, 510, 0x55);
  PutU8(mbr, 511, 0xAA);
  image.Put(30, 0, mbr);
  return image.bytes();
}

TEST(ElToritoTest, CatalogueRules) {
  const std::string no_emul = Entry(0x88, 0, 4, 40);
  const struct {
    const char* what;
    std::string catalogue;
    std::vector<BootImage> images;
  } cases[] = {
      {"default entry only", Validation() + no_emul, {{"no_emul.00", 2048}}},
      {"checksum off by one", Validation(true, 1) + no_emul, {}},
      {"wrong key byte", Validation(false) + no_emul, {}},
      {"nothing bootable",
       Validation() + Entry(0, 0, 4, 40) + SectionHeader(0x91, 1) + Entry(0, 2, 0, 40),
       {}},
      {"default not bootable, a section entry is",
       Validation() + Entry(0, 0, 4, 40) + SectionHeader(0x91, 2) + Entry(0, 0, 1, 40) +
           Entry(0x88, 2, 0, 40),
       {{"floppy_1.44.00.ima", 1474560}}},
      {"media types with flag bits, and two of them sharing a name",
       Validation() + no_emul + SectionHeader(0x91, 2) + Entry(0x88, 0x40, 2, 40) +
           Entry(0x88, 0x84, 3, 40),
       {{"no_emul.00", 2048}, {".unknown", 1024}, {".unknown", 1536}}},
      {"hard disk with a partition table, and without",
       Validation() + Entry(0x88, 4, 8, 30) + SectionHeader(0x91, 1) + Entry(0x88, 4, 8, 40),
       {{"harddisk.00", (63 + 1000) * 512}, {"harddisk.01", 8 * 512}}},
      {"floppy sizes follow the media byte, not the sector count",
       Validation() + Entry(0x88, 1, 1, 40) + SectionHeader(0x91, 1) + Entry(0x88, 3, 1, 40),
       {{"floppy_1.20.00.ima", 1228800}, {"floppy_2.88.01.ima", 2949120}}},
      {"sections chained by 90h headers",
       Validation() + no_emul + SectionHeader(0x90, 1) + Entry(0x88, 0, 1, 40) +
           SectionHeader(0x91, 1) + Entry(0x88, 0, 2, 40) + SectionHeader(0x91, 1) +
           Entry(0x88, 0, 3, 40),
       {{"no_emul.00", 2048}, {"no_emul.01", 512}, {"no_emul.02", 1024}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BootImagesOf(BootableIso(c.catalogue)), c.images);
  }
  EXPECT_TRUE(BootImagesOf(BootableIso(Validation() + no_emul, false)).empty());
}

TEST(ElToritoTest, EntryNumbersWrapAfterAHundredAndLongCataloguesAreRead) {
  // 130 section entries: the catalogue runs into its third sector, and the 101st entry
  // (k = 100) is numbered 00 again.
  std::string catalogue = Validation() + Entry(0x88, 0, 1, 40) + SectionHeader(0x91, 130);
  for (int k = 0; k < 130; ++k) catalogue += Entry(0x88, 0, static_cast<uint16_t>(k + 2), 40);
  const std::vector<BootImage> images = BootImagesOf(BootableIso(catalogue));
  ASSERT_EQ(images.size(), 131u);
  EXPECT_EQ(images[99], (BootImage{"no_emul.99", 99 * 512 + 512}));
  EXPECT_EQ(images[100], (BootImage{"no_emul.00", 101 * 512}));
  EXPECT_EQ(images[130], (BootImage{"no_emul.30", 131 * 512}));

  // A section that runs past the end of the image is lost; the default entry stays.
  std::string cut =
      Validation() + Entry(0x88, 0, 1, 40) + SectionHeader(0x91, 60000) + Entry(0x88, 0, 9, 40);
  EXPECT_EQ(BootImagesOf(BootableIso(cut)), (std::vector<BootImage>{{"no_emul.00", 512}}));
}

TEST(ElToritoTest, EachBootableVolumeHasItsOwnFolder) {
  const std::string one = BootableIso(Validation() + Entry(0x88, 0, 4, 40));
  std::string two = one;
  // The second session: the same sectors again, 60 sectors on, pointing at their own copies.
  std::string second = one;
  std::string root_extent(4, '\0');
  PutU32Le(root_extent, 0, 80);
  second.replace(16 * 2048 + 156 + 2, 4, root_extent);
  std::string catalogue_sector(4, '\0');
  PutU32Le(catalogue_sector, 0, 81);
  second.replace(17 * 2048 + 71, 4, catalogue_sector);
  two += second;
  // Both sessions claim 60 sectors: the second is found where the first ends.
  std::unique_ptr<DiscImage> image = OpenBytes(two);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->volumes.size(), 2u);
  EXPECT_EQ(BootImagesOf(two, "session1\\"), (std::vector<BootImage>{{"no_emul.00", 2048}}));
  EXPECT_EQ(BootImagesOf(two, "session2\\"), (std::vector<BootImage>{{"no_emul.00", 2048}}));
}

}  // namespace
}  // namespace lumatree::discimage
