// The shared sample images, made by others with other tools, against the listings that reference
// tools gave for them (NAME.ref.txt beside each sample).
//
// Where a sample has a Joliet tree, the reference's 7-Zip listing names the same files as the
// reader. Where it has only the primary tree, the references show Rock Ridge or lower-cased names
// while the reader shows the recorded ISO 9660 names in capitals: those are compared without case
// (a name recorded without an extension, "COPYING.;1", is "COPYING" on both sides). Samples whose
// references show a tree the reader does not read (Rock Ridge relocations and long names) are
// only checked to list without failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discimage/image_builder.h"

namespace lumatree::discimage {
namespace {

using lumatree::testing::ReadFile;
using lumatree::testing::SharedFixturesDir;
using testing::OpenBytes;
using testing::ReadAll;
using testing::Reported;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "path/" for a folder, "path <size>" for a file.
std::string Line(std::string path, bool folder, uint64_t size, bool loose) {
  if (loose) path = Lower(path);
  return folder ? path + "/" : path + " " + std::to_string(size);
}

// The entries of 7-Zip's technical listing, after the archive's own block.
std::set<std::string> From7z(const std::string& ref, bool loose) {
  std::set<std::string> lines;
  const size_t start = ref.find("\n----------\n");
  if (start == std::string::npos) return lines;
  std::istringstream in(ref.substr(start));
  std::string line, path;
  bool folder = false;
  while (std::getline(in, line)) {
    if (line.starts_with("### ")) break;
    if (line.starts_with("Path = ")) {
      // The reader gives names in the ANSI code page, 7z in UTF-8.
      path = lumatree::testing::Ansi(line.substr(7));
    } else if (line.starts_with("Folder = ")) {
      folder = line == "Folder = +";
      if (folder) lines.insert(Line(path, true, 0, loose));
    } else if (line.starts_with("Size = ") && !folder) {
      lines.insert(Line(path, false, std::stoull(line.substr(7)), loose));
    }
  }
  return lines;
}

// The entries of cd-info's ISO 9660 listing: "/DIR/:" headers, then one line per record, whose
// size is the recorded data length (in parentheses where cd-info shows the raw size first).
std::set<std::string> FromCdInfo(const std::string& ref) {
  std::set<std::string> lines;
  const size_t start = ref.find("ISO9660 filesystem\n");
  if (start == std::string::npos) return lines;
  std::istringstream in(ref.substr(start));
  static const std::regex kEntry(
      R"(^\s+(\S+).*\[LSN\s+\d+\]\s+(\d+)(?:\s+\(\s*(\d+)\))?\s+\w{3}\s+\d+\s+\d{4}\s+[\d:]+\s+(.+)$)");
  std::string line, directory;
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.starts_with("### ") || line.starts_with("session #")) break;
    if (line.starts_with("/") && line.ends_with(":")) {
      directory = line.substr(1, line.size() - 2);
    } else if (std::regex_match(line, m, kEntry)) {
      const std::string name = m[4];
      if (name == "." || name == "..") continue;
      const bool folder = m[1].str().front() == 'd';
      const uint64_t size = std::stoull(m[3].matched ? m[3].str() : m[2].str());
      lines.insert(Line(directory + name, folder, size, true));
    }
  }
  return lines;
}

std::set<std::string> Listed(const std::string& bytes, bool loose, int* result) {
  std::set<std::string> lines;
  std::unique_ptr<DiscImage> image = OpenBytes(bytes);
  if (image == nullptr) {
    *result = -1;
    return lines;
  }
  for (const Reported& r : ReadAll(image.get(), result)) {
    std::string path = r.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    lines.insert(Line(path, (r.attributes & 0x10) != 0, r.size, loose));
  }
  return lines;
}

TEST(SharedSamplesTest, ListingsAgreeWithTheReferenceTools) {
  std::string why;
  const std::string dir = SharedFixturesDir(&why);
  if (dir.empty()) GTEST_SKIP() << why;
  enum Reference { k7z, kCdInfo, kOpensOnly, kNotAnImage };
  const struct {
    const char* sample;
    Reference reference;
    bool loose;  // primary names only: compared without case
  } cases[] = {
      {"joliet_genisoimage.iso", k7z, false},
      {"joliet_k3b.iso", k7z, false},
      {"joliet_long_names.iso", k7z, false},
      {"joliet_nero.iso", k7z, false},
      {"joliet_rockridge.iso", k7z, false},
      {"multi_extent_libarchive.iso", k7z, false},  // one file of 262,280 bytes in three extents
      {"emul_toc_xorriso.iso", k7z, true},
      {"rockridge_k3b.iso", k7z, true},
      {"rockridge_zisofs.iso", k7z, true},
      {"udf_bridge_genisoimage.iso", k7z, true},
      {"isofs-m1.bin", kCdInfo, true},                  // raw 2352-byte sectors, mode 1
      {"videocd_nero.nrg", kCdInfo, true},              // 2336-byte mode 2 sectors
      {"deep_directory.iso", kOpensOnly, true},         // the reader shows RR_MOVED as recorded
      {"rockridge_ce.iso", kOpensOnly, true},           // long names only in Rock Ridge
      {"iso9660_plain_mkisofs.iso", kOpensOnly, true},  // an empty root
      {"udf_only_102.iso", k7z, false},                 // UDF alone, no ISO 9660 descriptors
      {"audio_nero_p1.nrg", kNotAnImage, true},         // audio tracks, no file system
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string bytes = ReadFile(dir + "/iso/" + c.sample);
    ASSERT_FALSE(bytes.empty());
    int result = 0;
    const std::set<std::string> listed = Listed(bytes, c.loose, &result);
    if (c.reference == kNotAnImage) {
      EXPECT_EQ(result, -1);
      continue;
    }
    EXPECT_EQ(result, kPackerEndArchive);
    if (c.reference == kOpensOnly) continue;
    const std::string ref = ReadFile(dir + "/iso/" + c.sample + ".ref.txt");
    const std::set<std::string> expected =
        c.reference == k7z ? From7z(ref, c.loose) : FromCdInfo(ref);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
}  // namespace lumatree::discimage
