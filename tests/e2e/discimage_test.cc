// `lumatree pack` of a folder of disc images through the real module: a .iso, a .nrg, a .bin and
// a .img, each in another sector layout of the same mastered data, have their contents written
// into the list below their own lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

constexpr time_t kSep18 = 1379537356;  // 2013.9.18 22:49.16 in the test zone
constexpr time_t kSep1 = 1378022700;   // 2013.9.1 10:5.0

void SetTime(const std::string& path, time_t time) {
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Raw sector layouts of a 2048-byte image: sync and header (and mode 2 subheader) before each
// sector's user data, error-correction bytes after it.
std::string RawSectors(const std::string& iso, bool mode2_without_sync) {
  const std::string sync("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12);
  const std::string subheader("\0\0\x08\0\0\0\x08\0", 8);
  std::string out;
  for (size_t lba = 0; lba * 2048 < iso.size(); ++lba) {
    const std::string data = iso.substr(lba * 2048, 2048);
    if (mode2_without_sync) {
      out += subheader + data + std::string(280, '\x55');
    } else {
      const size_t f = lba + 150;
      const auto bcd = [](size_t v) { return static_cast<char>(((v / 10) << 4) | (v % 10)); };
      out += sync + bcd(f / 4500) + bcd((f / 75) % 60) + bcd(f % 75) + '\x01' + data +
             std::string(288, '\x55');
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(DiscImageEndToEndTest, PackingAFolderOfImagesListsTheirContents) {
  if (RunCommand("command -v genisoimage >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "genisoimage is not installed (Debian package genisoimage)";
  }
  TempDir dir;
  // A copy of the module of its own, so that the build's settings file plays no part.
  const std::string module = dir.File("lumatree.wcx");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx") +
                       " " + ShellQuote(module)),
            0);

  for (const char* file : {"tree/readme.txt", "tree/docs/manual.txt", "tree/Größe.txt"}) {
    WriteFile(dir.File(file), file);
    SetTime(dir.File(file), kSep1);
  }
  SetTime(dir.File("tree/docs"), kSep1);
  const std::string iso_path = dir.File("made.iso");
  ASSERT_EQ(RunCommand("TZ=" + ShellQuote(kTestZone) + " genisoimage -quiet -J -R -o " +
                       ShellQuote(iso_path) + " " + ShellQuote(dir.File("tree"))),
            0);
  const std::string iso = ReadFile(iso_path);
  ASSERT_FALSE(iso.empty());

  const struct {
    const char* name;
    std::string bytes;
  } images[] = {
      {"disc.iso", iso},
      // A 150-sector pregap before the data and a trailer behind it, as Nero writes them.
      {"disc.nrg", std::string(150 * 2048, '\0') + iso + std::string("NER5\0\0\0\0\0\0\0\0", 12)},
      {"disc.bin", RawSectors(iso, false)},
      {"disc.img", RawSectors(iso, true)},
  };
  for (const auto& image : images) {
    WriteFile(dir.File(std::string("src/discs/") + image.name), image.bytes);
    SetTime(dir.File(std::string("src/discs/") + image.name), kSep18);
  }
  SetTime(dir.File("src/discs"), kSep18);

  const std::string list = dir.File("discs.lst");
  const RunResult run =
      RunLumatree(dir, "--module " + ShellQuote(module) + " pack " + ShellQuote(list) + " -C " +
                           ShellQuote(dir.File("src")) + " discs");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(list));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], ModulePathForm(dir.File("src")));
  EXPECT_EQ(lines[1], "discs\\\t0\t2013.9.18\t22:49.16");

  for (const auto& image : images) {
    SCOPED_TRACE(image.name);
    const std::string node = std::string("discs\\") + image.name + "\\";
    const auto at =
        std::find(lines.begin(), lines.end(),
                  node + "\t" + std::to_string(image.bytes.size()) + "\t2013.9.18\t22:49.16");
    ASSERT_NE(at, lines.end());
    // The image's files in the order the image records them, then its folder with the file in
    // it: the files' own times, as the mastering tool recorded them in the same zone.
    const std::vector<std::string> expected = {
        "Größe.txt\t16\t2013.9.1\t10:5.0",
        "readme.txt\t15\t2013.9.1\t10:5.0",
        node + "docs\\\t2048\t2013.9.1\t10:5.0",
        "manual.txt\t20\t2013.9.1\t10:5.0",
    };
    ASSERT_GE(static_cast<size_t>(lines.end() - at), 1 + expected.size());
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + static_cast<long>(expected.size())),
              expected);
  }
}

}  // namespace
}  // namespace lumatree::testing
