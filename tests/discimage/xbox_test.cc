// Xbox volumes, built byte by byte: their place in the list, the order of their trees, what their
// entries report, and trees whose offsets or sectors point where they should not.
#include "discimage/xbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "platform/dos_time.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::Ansi;
using testing::FileRecord;
using testing::IsoAndXbox;
using testing::IsoImage;
using testing::NamesOf;
using testing::OpenBytes;
using testing::PutU16Le;
using testing::PutU32Le;
using testing::PutU8;
using testing::ReadAll;
using testing::Reported;
using testing::XboxDescriptor;
using testing::XDirectory;

TEST(XboxTest, ListedAtTheTopBesideTheIsoVolumeInPreOrder) {
  // M (a file) has D on its left and Z on its right; D is a directory holding IN and, with size
  // 0, EMPTY.
  const std::string root = XDirectory({{0, 16, 44, 60, 700000000, 0x00, "M"},
                                       {16, 0, 0, 41, 2048, 0x10, "D"},
                                       {44, 0, 0, 61, 5, 0x02, "Z"}});
  IsoImage image = IsoAndXbox(root);
  image.Put(41, 0, XDirectory({{0, 0, 20, 62, 1, 0x00, "IN"}, {20, 0, 0, 0, 0, 0x10, "EMPTY"}}));
  std::unique_ptr<DiscImage> opened = OpenBytes(image.bytes());
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->volumes.size(), 2u);
  EXPECT_TRUE(opened->volumes[1].xbox);
  EXPECT_EQ(
      ReadAll(opened.get()),
      (std::vector<Reported>{{"session1\\ISO.TXT", 3, PackDosTime(2001, 6, 30, 12, 0, 0), 0x20},
                             {"M", 700000000, 0, 0x20},
                             {"D", 2048, 0, 0x30},
                             {"D\\IN", 1, 0, 0x20},
                             {"D\\EMPTY", 0, 0, 0x30},
                             {"Z", 5, 0, 0x22}}));
}

TEST(XboxTest, AGamePartitionAloneIsAnImage) {
  // As extract-xiso and xdvdfs write it: no ISO 9660 descriptor, the Xbox descriptor at byte
  // 0x10000. Names are Windows-1252 (0xE9 is e acute); the 0xFF filler is no part of a name, even
  // where the name's length counts it.
  IsoImage image(64);
  XboxDescriptor(image, 32, 40, 2048);
  image.Put(
      40, 0,
      XDirectory({{0, 0, 20, 41, 2048, 0x10, "MEDIA"}, {20, 0, 0, 60, 7, 0, "caf\xE9\xFF\xFF"}}));
  image.Put(41, 0, XDirectory({{0, 0, 0, 61, 9, 0, "DEFAULT.XBE"}}));
  EXPECT_EQ(NamesOf(image.bytes()),
            (std::vector<std::string>{"MEDIA", "MEDIA\\DEFAULT.XBE", Ansi("caf\xC3\xA9")}));
  // Without the descriptor the same bytes are no image.
  image.Put(32, 0, std::string(2048, '\0'));
  EXPECT_EQ(OpenBytes(image.bytes()), nullptr);
}

TEST(XboxTest, AFullDumpListsTheVideoPartitionInItsSessionAndTheGameAtTheTop) {
  // A video partition with an ISO 9660 tree at the start and the game partition at the offset of
  // each disc generation, in a sparse file of up to 388 MiB.
  for (const uint64_t partition :
       {uint64_t{0x18300000}, uint64_t{0x0FD90000}, uint64_t{0x02080000}}) {
    SCOPED_TRACE(partition);
    IsoImage video(64);
    video.Primary(16, 20);
    video.Terminator(17);
    video.Directory(20, 20, {FileRecord(50, 3, "ISO.TXT;1")});
    IsoImage game(64);
    XboxDescriptor(game, 32, 40, 2048);
    game.Put(40, 0, XDirectory({{0, 0, 0, 41, 5, 0, "DEFAULT.XBE"}}));
    lumatree::testing::TempDir dir;
    const std::string path = dir.File("dump.iso");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(video.bytes().data(), static_cast<std::streamsize>(video.bytes().size()));
      out.seekp(static_cast<std::streamoff>(partition));
      out.write(game.bytes().data(), static_cast<std::streamsize>(game.bytes().size()));
      ASSERT_TRUE(out.good());
    }
    std::unique_ptr<DiscImage> opened = OpenDiscImage(path);
    ASSERT_NE(opened, nullptr);
    std::vector<std::string> names;
    for (const Reported& r : ReadAll(opened.get())) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"session1\\ISO.TXT", "DEFAULT.XBE"}));
  }
}

TEST(XboxTest, SectorsCountFromThirtyTwoSectorsBeforeTheDescriptor) {
  // The ISO 9660 volume claims sectors 0 to 59; the Xbox volume starts at sector 64, so its
  // descriptor lies at 96 and its root, at its own sector 40, at the image's sector 104.
  IsoImage image(128);
  image.Descriptor(16, 1, 20, 2048, 60);
  image.Terminator(17);
  image.Directory(20, 20, {FileRecord(50, 3, "ISO.TXT;1")});
  XboxDescriptor(image, 96, 40, 2048);
  image.Put(104, 0, XDirectory({{0, 0, 0, 41, 2048, 0x10, "GAME"}}));
  image.Put(105, 0, XDirectory({{0, 0, 0, 60, 9, 0, "DEFAULT.XBE"}}));
  EXPECT_EQ(NamesOf(image.bytes()),
            (std::vector<std::string>{"session1\\ISO.TXT", "GAME", "GAME\\DEFAULT.XBE"}));
}

TEST(XboxTest, HostileTreesAreCutShort) {
  const struct {
    const char* what;
    std::string root;
    std::vector<std::string> names;
  } cases[] = {
      {"a left subtree leading back to itself",
       XDirectory({{0, 16, 0, 60, 1, 0, "A"}, {16, 16, 0, 60, 1, 0, "B"}}),
       {"A", "B"}},
      {"subtrees leading back to each other",
       XDirectory({{0, 20, 20, 60, 1, 0, "A"}, {20, 0, 20, 60, 1, 0, "B"}}),
       {"A", "B"}},
      {"an offset past the data",
       XDirectory({{0, 0xFFFC, 16, 60, 1, 0, "A"}, {16, 2040, 0, 60, 1, 0, "B"}}),
       {"A", "B"}},
      {"a name running past the data",
       XDirectory({{0, 0, 2028, 60, 1, 0, "A"}, {2028, 0, 0, 60, 1, 0, "B"}})
           .replace(2028 + 13, 1, "\x40"),
       {"A"}},
      {"a subdirectory leading back to the root",
       XDirectory({{0, 0, 0, 40, 2048, 0x10, "LOOP"}}),
       {"LOOP"}},
      {"a subdirectory over 10 MiB",
       XDirectory(
           {{0, 0, 20, 41, 10 * 1024 * 1024 + 1, 0x10, "HUGE"}, {20, 0, 0, 60, 1, 0, "NEXT"}}),
       {"HUGE", "NEXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IsoImage image = IsoAndXbox(c.root.substr(0, 2048));
    std::vector<std::string> names = NamesOf(image.bytes());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "session1\\ISO.TXT");
    names.erase(names.begin());
    EXPECT_EQ(names, c.names);
  }
  // A root over 10 MiB, or one that cannot be read, yields nothing; the ISO 9660 volume is
  // listed all the same.
  EXPECT_EQ(
      NamesOf(IsoAndXbox(XDirectory({{0, 0, 0, 60, 1, 0, "A"}}), 10 * 1024 * 1024 + 1).bytes()),
      std::vector<std::string>{"session1\\ISO.TXT"});
  EXPECT_EQ(NamesOf(IsoAndXbox(XDirectory({{0, 0, 0, 60, 1, 0, "A"}}), 100000).bytes()),
            std::vector<std::string>{"session1\\ISO.TXT"});
}

}  // namespace
}  // namespace lumatree::discimage
