// Damaged images: every truncation of a real image, and every byte of a rich image's structures
// changed, must open or be refused without reading past a buffer or running away, and a cut image
// can only list what the whole one lists.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "discimage/iso9660_layout.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::ReadFile;
using lumatree::testing::TempDir;
using lumatree::testing::WriteFile;
using testing::DirectoryRecord;
using testing::DirRecord;
using testing::FileRecord;
using testing::IsoImage;
using testing::Layout;
using testing::NamesOf;
using testing::PutU16Le;
using testing::PutU32Le;
using testing::PutU8;
using testing::ReadAll;
using testing::RunTool;
using testing::ToLayout;
using testing::Ucs2;

std::set<std::string> NameSet(const std::string& bytes) {
  const std::vector<std::string> names = NamesOf(bytes);
  return std::set<std::string>(names.begin(), names.end());
}

void SweepCuts(const std::string& image, size_t step) {
  const std::set<std::string> whole = NameSet(image);
  ASSERT_FALSE(whole.empty());
  for (size_t cut = 0; cut < image.size(); cut += step) {
    const std::set<std::string> names = NameSet(image.substr(0, cut));
    for (const std::string& name : names) {
      ASSERT_TRUE(whole.count(name)) << "cut at " << cut << " lists " << name;
    }
  }
}

TEST(DamagedImageTest, EveryTruncationOfAToolMadeImage) {
  SKIP_WITHOUT_TOOL("genisoimage", "genisoimage");
  TempDir dir;
  WriteFile(dir.File("tree/boot.bin"), std::string(2048, 'b'));
  for (int k = 0; k < 40; ++k) {
    WriteFile(dir.File("tree/d" + std::to_string(k % 4) + "/file" + std::to_string(k) + ".txt"),
              std::string(static_cast<size_t>(k), 'x'));
  }
  ASSERT_TRUE(RunTool("genisoimage -quiet -J -R -b boot.bin -no-emul-boot -o '" +
                      dir.File("t.iso") + "' '" + dir.File("tree") + "'"));
  const std::string iso = ReadFile(dir.File("t.iso"));
  SweepCuts(iso, 512);
  SweepCuts(ToLayout(iso, Layout::kRaw2352Mode1), 588);
}

// An image with something of every structure: primary and Joliet trees with a multi-extent file,
// a boot catalogue with two sections, and an Xbox volume whose tree has subtrees and a folder.
std::string RichImage() {
  IsoImage image(48);
  image.Primary(16, 20);
  image.Put(17, 0, std::string("\0CD001\x01", 7));
  image.Put(17, 7, std::string(iso9660::kElToritoIdentifier));
  std::string catalogue_sector(4, '\0');
  PutU32Le(catalogue_sector, 0, 26);
  image.Put(17, 71, catalogue_sector);
  image.Joliet(18, 22);
  image.Terminator(19);
  image.Directory(20, 20, {DirRecord(21, "SUB"), FileRecord(45, 7, "TOP.TXT;1")});
  image.Directory(21, 20, {FileRecord(45, 1, "IN.TXT;1")});
  image.Directory(
      22, 22,
      {DirectoryRecord(45, 3000, 0x80, Ucs2("big.dat;1")), FileRecord(46, 10, Ucs2("big.dat;1")),
       FileRecord(45, 7, Ucs2("top.txt;1")), DirRecord(23, Ucs2("sub"))});
  image.Directory(23, 22, {FileRecord(45, 1, Ucs2("in.txt;1"))});
  std::string catalogue(32 * 7, '\0');
  PutU8(catalogue, 0, 1);
  PutU8(catalogue, 30, 0x55);
  PutU8(catalogue, 31, 0xAA);
  PutU16Le(catalogue, 28, static_cast<uint16_t>(-(1 + 0xAA55)));
  PutU8(catalogue, 32, 0x88);
  PutU16Le(catalogue, 32 + 6, 4);
  PutU32Le(catalogue, 32 + 8, 30);
  PutU8(catalogue, 64, 0x90);
  PutU16Le(catalogue, 66, 1);
  PutU8(catalogue, 96, 0x88);
  PutU8(catalogue, 97, 4);  // a hard disk image: its size comes from sector 30
  PutU32Le(catalogue, 96 + 8, 30);
  PutU8(catalogue, 128, 0x91);
  PutU16Le(catalogue, 130, 1);
  PutU8(catalogue, 160, 0x88);
  PutU8(catalogue, 161, 2);
  image.Put(26, 0, catalogue);
  std::string mbr(512, '\0');
  PutU32Le(mbr, 454, 1);
  PutU32Le(mbr, 458, 7);
  PutU8(mbr, 510, 0x55);
  PutU8(mbr, 511, 0xAA);
  image.Put(30, 0, mbr);
  // The Xbox volume: descriptor at 32, root at 40 (A with B left and a folder C right), C at 41.
  std::string x(2048, '\0');
  x.replace(0, 20, "MICROSOFT*XBOX*MEDIA");
  x.replace(2028, 20, "MICROSOFT*XBOX*MEDIA");
  PutU32Le(x, 20, 40);
  PutU32Le(x, 24, 2048);
  image.Put(32, 0, x);
  const auto entry = [](uint16_t left, uint16_t right, uint32_t sector, uint32_t size,
                        uint8_t attributes, const std::string& name) {
    std::string e(14, '\0');
    PutU16Le(e, 0, left);
    PutU16Le(e, 2, right);
    PutU32Le(e, 4, sector);
    PutU32Le(e, 8, size);
    PutU8(e, 12, attributes);
    PutU8(e, 13, static_cast<uint8_t>(name.size()));
    return e + name;
  };
  image.Put(40, 0, entry(4, 8, 47, 1, 0, "A"));
  image.Put(40, 16, entry(0, 0, 47, 1, 0, "B"));
  image.Put(40, 32, entry(0, 0, 41, 2048, 0x10, "C"));
  image.Put(41, 0, entry(0, 0, 47, 1, 0x02, "D"));
  return image.bytes();
}

TEST(DamagedImageTest, EveryByteOfEveryStructureChanged) {
  std::string image = RichImage();
  const std::vector<std::string> whole = NamesOf(image);
  ASSERT_EQ(whole, (std::vector<std::string>{
                       "session1\\big.dat", "session1\\top.txt", "session1\\sub",
                       "session1\\sub\\in.txt", "session1\\boot.images",
                       "session1\\boot.images\\no_emul.00", "session1\\boot.images\\harddisk.01",
                       "session1\\boot.images\\floppy_1.44.02.ima", "A", "B", "C", "C\\D"}));
  // Where the structures lie (first byte, length), with some of the zero bytes behind the
  // records of each directory: a byte set there starts a record that should not be.
  const std::vector<std::pair<size_t, size_t>> regions = {
      {16 * 2048, 256}, {17 * 2048, 256},       {18 * 2048, 256},                    // descriptors
      {20 * 2048, 512}, {21 * 2048, 512},       {22 * 2048, 512}, {23 * 2048, 512},  // directories
      {26 * 2048, 224}, {30 * 2048 + 440, 72},   // catalogue, partition table
      {32 * 2048, 32},  {32 * 2048 + 2020, 28},  // Xbox descriptor
      {40 * 2048, 64},  {41 * 2048, 32},         // Xbox directories
  };
  const auto start = std::chrono::steady_clock::now();
  size_t opened = 0;
  for (const auto& [first, length] : regions) {
    for (size_t at = first; at < first + length; ++at) {
      const char original = image[at];
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x81}}) {
        if (static_cast<uint8_t>(original) == value) continue;
        image[at] = static_cast<char>(value);
        std::unique_ptr<DiscImage> disc =
            OpenDiscImage(std::make_unique<io::MemorySource>(io::AsBytes(image)));
        if (disc == nullptr) continue;
        ++opened;
        // However the tree was bent, the budget bounds what can be listed from 96 KiB.
        ASSERT_LT(ReadAll(disc.get()).size(), 20000u) << "byte " << at << " = " << int{value};
      }
      image[at] = original;
    }
  }
  EXPECT_GT(opened, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(3));
}

}  // namespace
}  // namespace lumatree::discimage
