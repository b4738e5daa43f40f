// The disc image lister through PackFiles: the list lines written for images made by the real
// tools in every container layout, multisession images, images that cannot be read, cancelling,
// the shared samples against their reference listings, and sweeps over damaged images.
#include "discimage/disc_image_lister.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "listfile/pack_driver.h"
#include "lumatree/packer_api.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::ReadFile;
using lumatree::testing::TempDir;
using lumatree::testing::WriteFile;
using testing::DirRecord;
using testing::FileRecord;
using testing::IsoImage;
using testing::Layout;
using testing::NamesOf;
using testing::RunTool;
using testing::SmallIso;
using testing::ToLayout;
using testing::Ucs2;

// 2013-09-18 22:49:16 in the tests' zone (CEST); the zone the mastering tools run in too.
constexpr int64_t kMtime = 1379537356;
constexpr char kZone[] = "TZ='CET-1CEST,M3.5.0,M10.5.0/3'";

class DiscImageListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Settings.SettingsPath = platform::CorePath(dir_.File("Lumatree.ini"));
    state_.ProcessDataCallback = [this](const char*, int) {
      ++progress_calls_;
      return cancel_after_ >= 0 && progress_calls_ > cancel_after_ ? 0 : 1;
    };
  }

  std::string Source() const { return platform::CorePath(dir_.File("src")) + "\\"; }
  std::string List() const { return platform::CorePath(dir_.File("list.lst")); }

  // Writes an image into src/ with the test's time.
  void PutImage(const std::string& name, const std::string& bytes) {
    WriteFile(dir_.File("src/" + name), bytes);
    ASSERT_OK(platform::SetFileTime(platform::CorePath(dir_.File("src/" + name)), kMtime));
  }

  // Packs names from src/ into a new list and returns its lines after the source path line.
  std::vector<std::string> Pack(const std::vector<std::string>& names) {
    std::remove(dir_.File("list.lst").c_str());
    EXPECT_EQ(PackFiles(state_, List(), nullptr, Source(), names), kPackerOk);
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_.File("list.lst")));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  // A folder of files with known times, mastered by the command into iso (a path under the
  // test's folder).
  std::string Master(const std::string& command) {
    const std::string iso = dir_.File("made.iso");
    std::remove(iso.c_str());
    if (!RunTool(std::string(kZone) + " " + command + " -o '" + iso + "' '" + dir_.File("tree") +
                 "'")) {
      return "";
    }
    return ReadFile(iso);
  }
  void MakeTree() {
    for (const char* file : {"readme.txt", "docs/a.txt", "docs/deep/b.txt", "Ünïcode.txt"}) {
      WriteFile(dir_.File(std::string("tree/") + file), file);
    }
    for (const char* path :
         {"readme.txt", "docs/a.txt", "docs/deep/b.txt", "Ünïcode.txt", "docs/deep", "docs", ""}) {
      ASSERT_OK(platform::SetFileTime(platform::CorePath(dir_.File(std::string("tree/") + path)),
                                      kMtime - 3600));
    }
  }

  TempDir dir_;
  ModuleState state_;
  int progress_calls_ = 0;
  int cancel_after_ = -1;
};

TEST_F(DiscImageListerTest, ImagesInEveryLayoutAndExtensionListTheirTree) {
  SKIP_WITHOUT_TOOL("genisoimage", "genisoimage");
  MakeTree();
  const std::string iso = Master("genisoimage -quiet -J -R");
  ASSERT_FALSE(iso.empty());
  // The contents of each image, written below the image's own line (its size and file time).
  const auto block = [](const std::string& image, size_t size) {
    return std::vector<std::string>{
        image + "\\\t" + std::to_string(size) + "\t2013.9.18\t22:49.16",
        "readme.txt\t10\t2013.9.18\t21:49.16",
        "Ünïcode.txt\t13\t2013.9.18\t21:49.16",
        image + "\\docs\\\t2048\t2013.9.18\t21:49.16",
        "a.txt\t10\t2013.9.18\t21:49.16",
        image + "\\docs\\deep\\\t2048\t2013.9.18\t21:49.16",
        "b.txt\t15\t2013.9.18\t21:49.16",
    };
  };
  const std::string raw = ToLayout(iso, Layout::kRaw2352Mode1);
  const struct {
    const char* name;
    std::string bytes;
  } images[] = {
      {"plain.iso", iso},
      {"pregap.nrg", std::string(150 * 2048, '\0') + iso + std::string("NER5\0\0\0\0\0\0\0\0", 12)},
      {"raw.bin", raw},
      {"raw-pregap.bin", std::string(150 * 2352, '\0') + raw},
      {"mode2.img", ToLayout(iso, Layout::kRaw2352Mode2Form1)},
      {"xa.img", ToLayout(iso, Layout::k2336)},
      {"header.img", std::string(512, 'H') + iso},
  };
  for (const auto& image : images) {
    SCOPED_TRACE(image.name);
    PutImage(image.name, image.bytes);
    EXPECT_EQ(Pack({image.name}), block(image.name, image.bytes.size()));
  }
}

TEST_F(DiscImageListerTest, ImagesThatListNothingAreFileLines) {
  IsoImage empty_root(40);
  empty_root.Primary(16, 20);
  empty_root.Terminator(17);
  empty_root.Directory(20, 20, {});
  PutImage("empty.iso", empty_root.bytes());
  PutImage("zip.iso", "PK\3\4" + SmallIso().substr(4));
  PutImage("short.img", std::string(1000, '\0'));
  EXPECT_EQ(Pack({"empty.iso", "zip.iso", "short.img"}),
            (std::vector<std::string>{"empty.iso\t81920\t2013.9.18\t22:49.16",
                                      "zip.iso\t81920\t2013.9.18\t22:49.16",
                                      "short.img\t1000\t2013.9.18\t22:49.16"}));
  WriteFile(dir_.File("Lumatree.ini"), "[ListingOptions]\r\nListEmptyArchives=yes\r\n");
  EXPECT_EQ(Pack({"zip.iso"}), std::vector<std::string>{"zip.iso\\\t81920\t2013.9.18\t22:49.16"});
}

TEST_F(DiscImageListerTest, NamesHoldingASlashOrANulAreListedAsTheReaderNamesThem) {
  // The reader's record holds names as C strings, so a name ends at a NUL it holds; a slash is a
  // separator in the list, as a backslash is.
  IsoImage image(40);
  image.Primary(16, 20);
  image.Joliet(17, 30);
  image.Terminator(18);
  image.Directory(20, 20, {FileRecord(24, 5, "A.TXT;1")});
  image.Directory(30, 30,
                  {FileRecord(24, 5, Ucs2("cut") + std::string(2, '\0') + Ucs2("off.txt;1")),
                   FileRecord(25, 3, Ucs2("a/b.txt;1")), DirRecord(31, Ucs2("d/e"))});
  image.Directory(31, 30, {FileRecord(26, 7, Ucs2("f.txt;1"))});
  PutImage("names.iso", image.bytes());
  EXPECT_EQ(Pack({"names.iso"}), (std::vector<std::string>{
                                     "names.iso\\\t81920\t2013.9.18\t22:49.16",
                                     "cut\t5\t2001.6.30\t12:0.0",
                                     "names.iso\\a\\\t0\t2001.6.30\t12:0.0",
                                     "b.txt\t3\t2001.6.30\t12:0.0",
                                     "names.iso\\d\\\t0\t2001.6.30\t12:0.0",
                                     "names.iso\\d\\e\\\t2048\t2001.6.30\t12:0.0",
                                     "f.txt\t7\t2001.6.30\t12:0.0",
                                 }));
}

TEST_F(DiscImageListerTest, CancelStopsAtOnce) {
  PutImage("small.iso", SmallIso());
  // Directly: the third entry's progress call cancels; three entries are in the tree.
  state_.ActiveTree = std::make_unique<ListTree>();
  state_.ArchivePrefix = "small.iso\\";
  state_.ArchivePrefixLength = state_.ArchivePrefix.size();
  cancel_after_ = 2;
  ArchiveToList archive;
  archive.path = platform::CorePath(dir_.File("src/small.iso"));
  archive.kind = kKindDiscImage;
  EXPECT_EQ(ListDiscImage(state_, archive), -1);
  EXPECT_EQ(progress_calls_, 3);
  EXPECT_EQ(state_.ActiveTree->size(), 1u + 3u);  // the image's node and three entries
  state_.ActiveTree.reset();

  // Through PackFiles: the whole operation is cancelled and the list file stays as it was.
  WriteFile(dir_.File("list.lst"), "C:\\\r\n");
  progress_calls_ = 0;
  EXPECT_EQ(PackFiles(state_, List(), nullptr, Source(), {"small.iso"}), kPackerEAborted);
  EXPECT_EQ(ReadFile(dir_.File("list.lst")), "C:\\\r\n");
}

TEST_F(DiscImageListerTest, MultisessionImagesFromTheTools) {
  SKIP_WITHOUT_TOOL("genisoimage", "genisoimage");
  // Three sessions, each appended behind the last with -C and -M, as a recorder appends them:
  // every session holds the files of those before it and one of its own.
  std::string disc;
  size_t last_start = 0;
  for (int k = 1; k <= 3; ++k) {
    const std::string folder = dir_.File("s" + std::to_string(k));
    WriteFile(folder + "/file" + std::to_string(k) + ".txt", "x");
    std::string options = "genisoimage -quiet -J -R";
    if (k > 1) {
      WriteFile(dir_.File("disc.iso"), disc);
      options += " -C " + std::to_string(last_start) + "," + std::to_string(disc.size() / 2048) +
                 " -M '" + dir_.File("disc.iso") + "'";
      last_start = disc.size() / 2048;
    }
    ASSERT_TRUE(RunTool(options + " -o '" + dir_.File("part.iso") + "' '" + folder + "'"));
    disc += ReadFile(dir_.File("part.iso"));
  }
  EXPECT_EQ(NamesOf(disc),
            (std::vector<std::string>{"session1\\file1.txt", "session2\\file1.txt",
                                      "session2\\file2.txt", "session3\\file1.txt",
                                      "session3\\file2.txt", "session3\\file3.txt"}));
}

TEST_F(DiscImageListerTest, SessionsAppendedByXorrisoShowTheNewestTree) {
  SKIP_WITHOUT_TOOL("xorriso", "xorriso");
  // On a file xorriso appends sessions as on overwritable media: the descriptors at sector 16
  // are rewritten to lead to the newest session's tree, which holds the older files too.
  const std::string disc = dir_.File("grown.iso");
  WriteFile(dir_.File("s1/old.txt"), "old");
  WriteFile(dir_.File("s2/new.txt"), "new");
  ASSERT_TRUE(RunTool("xorriso -outdev stdio:'" + disc + "' -joliet on -map '" + dir_.File("s1") +
                      "' /first -commit"));
  ASSERT_TRUE(RunTool("xorriso -dev stdio:'" + disc + "' -joliet on -map '" + dir_.File("s2") +
                      "' /second -commit"));
  EXPECT_EQ(NamesOf(ReadFile(disc)),
            (std::vector<std::string>{"first", "first\\old.txt", "second", "second\\new.txt"}));
}

}  // namespace
}  // namespace lumatree::discimage
