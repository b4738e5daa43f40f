// Disc images for the reader's tests: a byte-level builder for what no tool here makes (hostile
// records, Xbox volumes, odd layouts), converters from a 2048-byte image to the other sector
// layouts, images made by the real mastering tools, and a way to read back what the reader reports.
#ifndef LUMATREE_TESTS_DISCIMAGE_IMAGE_BUILDER_H_
#define LUMATREE_TESTS_DISCIMAGE_IMAGE_BUILDER_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discimage/disc_reader.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree::discimage::testing {

inline constexpr size_t kSector = 2048;

inline void PutU8(std::string& s, size_t at, uint8_t v) {
  s[at] = static_cast<char>(v);
}
inline void PutU16Le(std::string& s, size_t at, uint16_t v) {
  PutU8(s, at, static_cast<uint8_t>(v));
  PutU8(s, at + 1, static_cast<uint8_t>(v >> 8));
}
inline void PutU32Le(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) PutU8(s, at + i, static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU32Be(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) PutU8(s, at + i, static_cast<uint8_t>(v >> (24 - 8 * i)));
}
// A both-endian 32-bit field: little-endian half, then big-endian half.
inline void PutU32Both(std::string& s, size_t at, uint32_t v) {
  PutU32Le(s, at, v);
  PutU32Be(s, at + 4, v);
}
inline void PutText(std::string& s, size_t at, std::string_view text) {
  s.replace(at, text.size(), text);
}

struct RecordDate {
  int year = 2001, month = 6, day = 30, hour = 12, minute = 0, second = 1;
};

// A directory record: 33 fixed bytes, the identifier, a padding byte to an even length.
inline std::string DirectoryRecord(uint32_t extent, uint32_t length, uint8_t flags,
                                   std::string_view identifier, RecordDate date = {}) {
  std::string r(33 + identifier.size() + (identifier.size() % 2 == 0 ? 1 : 0), '\0');
  PutU8(r, 0, static_cast<uint8_t>(r.size()));
  PutU32Both(r, 2, extent);
  PutU32Both(r, 10, length);
  PutU8(r, 18, static_cast<uint8_t>(date.year - 1900));
  PutU8(r, 19, static_cast<uint8_t>(date.month));
  PutU8(r, 20, static_cast<uint8_t>(date.day));
  PutU8(r, 21, static_cast<uint8_t>(date.hour));
  PutU8(r, 22, static_cast<uint8_t>(date.minute));
  PutU8(r, 23, static_cast<uint8_t>(date.second));
  PutU8(r, 25, flags);
  PutU16Le(r, 28, 1);
  PutU8(r, 32, static_cast<uint8_t>(identifier.size()));
  PutText(r, 33, identifier);
  return r;
}
inline std::string FileRecord(uint32_t extent, uint32_t length, std::string_view identifier,
                              RecordDate date = {}) {
  return DirectoryRecord(extent, length, 0, identifier, date);
}
inline std::string DirRecord(uint32_t extent, std::string_view identifier, uint32_t length = 2048) {
  return DirectoryRecord(extent, length, 2, identifier);
}

// UTF-8 text (characters of the Basic Multilingual Plane) as UCS-2 big-endian, as Joliet stores it.
inline std::string Ucs2(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t code;
    size_t n;
    if (c < 0x80) {
      code = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      n = 2;
    } else {
      code = c & 0x0F;
      n = 3;
    }
    for (size_t k = 1; k < n; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    i += n;
  }
  return out;
}

// A plain image of 2048-byte sectors, built sector by sector.
class IsoImage {
 public:
  explicit IsoImage(uint32_t sectors) : bytes_(size_t{sectors} * kSector, '\0') {}

  std::string& bytes() { return bytes_; }
  size_t At(uint32_t sector, size_t offset = 0) const { return sector * kSector + offset; }

  // A volume descriptor of the given type with its root directory record.
  void Descriptor(uint32_t sector, uint8_t type, uint32_t root_extent, uint32_t root_length,
                  uint32_t space_size, uint16_t block_size = 2048, uint8_t version = 1) {
    const size_t d = At(sector);
    PutU8(bytes_, d, type);
    PutText(bytes_, d + 1, "CD001");
    PutU8(bytes_, d + 6, version);
    PutU32Both(bytes_, d + 80, space_size);
    PutU16Le(bytes_, d + 128, block_size);
    PutU16Le(bytes_, d + 130, block_size);
    PutText(bytes_, d + 156, DirectoryRecord(root_extent, root_length, 2, std::string(1, '\0')));
  }
  void Primary(uint32_t sector, uint32_t root_extent, uint32_t root_length = 2048) {
    Descriptor(sector, 1, root_extent, root_length, Sectors());
  }
  void Joliet(uint32_t sector, uint32_t root_extent, uint32_t root_length = 2048) {
    Descriptor(sector, 2, root_extent, root_length, Sectors());
    PutText(bytes_, At(sector, 88), "%/E");
  }
  void Terminator(uint32_t sector) {
    PutU8(bytes_, At(sector), 255);
    PutText(bytes_, At(sector, 1), "CD001");
    PutU8(bytes_, At(sector, 6), 1);
  }
  // A directory: its "." and ".." records, then records, laid out so that none crosses a sector.
  void Directory(uint32_t sector, uint32_t parent, const std::vector<std::string>& records,
                 uint32_t length = 2048) {
    std::vector<std::string> all = {DirRecord(sector, std::string(1, '\0'), length),
                                    DirRecord(parent, std::string(1, '\1'))};
    all.insert(all.end(), records.begin(), records.end());
    size_t pos = At(sector);
    for (const std::string& r : all) {
      if ((pos % kSector) + r.size() > kSector) pos = (pos / kSector + 1) * kSector;
      PutText(bytes_, pos, r);
      pos += r.size();
    }
  }
  void Put(uint32_t sector, size_t offset, std::string_view data) {
    PutText(bytes_, At(sector, offset), data);
  }
  uint32_t Sectors() const { return static_cast<uint32_t>(bytes_.size() / kSector); }

 private:
  std::string bytes_;
};

// A small image with a root holding README.TXT;1 and DOCS, DOCS holding A.TXT;1, with or without
// a Joliet tree (lower-case names) beside it.
inline std::string SmallIso(bool joliet = true) {
  IsoImage image(40);
  image.Primary(16, 20);
  if (joliet) {
    image.Joliet(17, 30);
    image.Terminator(18);
  } else {
    image.Terminator(17);
  }
  image.Directory(20, 20, {FileRecord(24, 5, "README.TXT;1"), DirRecord(21, "DOCS")});
  image.Directory(21, 20, {FileRecord(25, 3, "A.TXT;1")});
  image.Directory(30, 30, {FileRecord(24, 5, Ucs2("readme.txt;1")), DirRecord(31, Ucs2("docs"))});
  image.Directory(31, 30, {FileRecord(25, 3, Ucs2("a.txt;1"))});
  return image.bytes();
}

// ---------------------------------------------------------------------------------------------
// Xbox volumes.

inline constexpr char kXboxMark[] = "MICROSOFT*XBOX*MEDIA";

// One directory entry; `at` is its offset in the directory, `left` and `right` those of its
// subtrees (0 for none).
struct XEntry {
  size_t at;
  size_t left = 0;
  size_t right = 0;
  uint32_t sector = 0;
  uint32_t size = 0;
  uint8_t attributes = 0;
  std::string name;
};

inline std::string XDirectory(const std::vector<XEntry>& entries, size_t size = 2048) {
  std::string d(size, '\xFF');
  for (const XEntry& e : entries) {
    std::string b(14 + e.name.size(), '\0');
    PutU16Le(b, 0, static_cast<uint16_t>(e.left / 4));
    PutU16Le(b, 2, static_cast<uint16_t>(e.right / 4));
    PutU32Le(b, 4, e.sector);
    PutU32Le(b, 8, e.size);
    PutU8(b, 12, e.attributes);
    PutU8(b, 13, static_cast<uint8_t>(e.name.size()));
    b.replace(14, e.name.size(), e.name);
    d.replace(e.at, b.size(), b);
  }
  return d;
}

inline void XboxDescriptor(IsoImage& image, uint32_t sector, uint32_t root_sector,
                           uint32_t root_size) {
  std::string d(2048, '\0');
  d.replace(0, 20, kXboxMark);
  PutU32Le(d, 20, root_sector);
  PutU32Le(d, 24, root_size);
  d.replace(2028, 20, kXboxMark);
  image.Put(sector, 0, d);
}

// An ISO 9660 volume at sector 16 (its root at 20, holding ISO.TXT) and an Xbox volume at 32
// whose root directory lies at sector 40.
inline IsoImage IsoAndXbox(const std::string& root, uint32_t root_size = 2048) {
  IsoImage image(64);
  image.Primary(16, 20);
  image.Terminator(17);
  image.Directory(20, 20, {FileRecord(50, 3, "ISO.TXT;1")});
  XboxDescriptor(image, 32, 40, root_size);
  image.Put(40, 0, root);
  return image;
}

// ---------------------------------------------------------------------------------------------
// Other sector layouts of the same data.

// Fills the bytes around raw sectors' user data with a pattern that reads as garbage, so that a
// reader that takes them for data fails visibly.
inline std::string Filler(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(0xA5 ^ (i * 7));
  return out;
}
inline std::string Sync() {
  return std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12);
}
inline std::string RawHeader(size_t lba, uint8_t mode) {
  const size_t frames = lba + 150;
  auto bcd = [](size_t v) { return static_cast<char>(((v / 10) << 4) | (v % 10)); };
  std::string h;
  h += bcd(frames / (60 * 75));
  h += bcd((frames / 75) % 60);
  h += bcd(frames % 75);
  h += static_cast<char>(mode);
  return h;
}

enum class Layout { kRaw2352Mode1, kRaw2352Mode2Form1, k2336 };

inline std::string ToLayout(const std::string& iso, Layout layout) {
  std::string out;
  for (size_t lba = 0; lba * kSector < iso.size(); ++lba) {
    const std::string data = iso.substr(lba * kSector, kSector);
    switch (layout) {
      case Layout::kRaw2352Mode1:
        out += Sync() + RawHeader(lba, 1) + data + Filler(288);
        break;
      case Layout::kRaw2352Mode2Form1:
        out += Sync() + RawHeader(lba, 2) + std::string("\0\0\x08\0\0\0\x08\0", 8) + data +
               Filler(280);
        break;
      case Layout::k2336:
        out += std::string("\0\0\x08\0\0\0\x08\0", 8) + data + Filler(280);
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Real tools.

using lumatree::testing::HaveTool;

// Runs a mastering command (stderr folded into the output); fails the test when it fails.
inline bool RunTool(const std::string& command) {
  std::string out;
  const int status = lumatree::testing::RunCommand(command + " 2>&1", &out);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return status == 0;
}

#define SKIP_WITHOUT_TOOL(tool, package)                                       \
  do {                                                                         \
    LUMATREE_SKIP_ON_WINDOWS(std::string("its images are made by ") + (tool)); \
    if (!::lumatree::discimage::testing::HaveTool(tool)) {                     \
      GTEST_SKIP() << tool << " is not installed (Debian package " << package  \
                   << "); the images it makes cannot be tested";               \
    }                                                                          \
  } while (0)

// ---------------------------------------------------------------------------------------------
// Reading back.

struct Reported {
  std::string name;
  uint64_t size = 0;
  uint32_t time = 0;
  int attributes = 0;
  bool operator==(const Reported&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reported& r) {
  return os << "{\"" << r.name << "\", " << r.size << ", 0x" << std::hex << r.time << ", 0x"
            << r.attributes << std::dec << "}";
}

// Everything the reader reports for an image, in order; *result gets the code that ended it.
inline std::vector<Reported> ReadAll(DiscImage* image, int* result = nullptr) {
  std::vector<Reported> out;
  HeaderRecordEx header;
  int r;
  while ((r = ReadDiscEntry(image, &header)) == kPackerOk) {
    out.push_back({header.FileName, (uint64_t{header.UnpSizeHigh} << 32) | header.UnpSize,
                   static_cast<uint32_t>(header.FileTime), header.FileAttr});
    EXPECT_EQ(header.PackSize, header.UnpSize);
    EXPECT_EQ(header.PackSizeHigh, header.UnpSizeHigh);
    SkipDiscEntry(image);
  }
  if (result != nullptr) *result = r;
  return out;
}

inline std::unique_ptr<DiscImage> OpenBytes(std::string_view bytes) {
  return OpenDiscImage(std::make_unique<io::StringSource>(std::string(bytes)));
}

// The names an image reports, in order; empty when it does not open.
inline std::vector<std::string> NamesOf(std::string_view bytes) {
  std::vector<std::string> names;
  std::unique_ptr<DiscImage> image = OpenBytes(bytes);
  if (image == nullptr) return names;
  for (const Reported& r : ReadAll(image.get())) names.push_back(r.name);
  return names;
}

// Replaces the environment the reader sees.
struct EnvironmentSeam : platform::SystemSeam {
  std::optional<std::string> GetEnv(const std::string& name) override {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> variables;
};

}  // namespace lumatree::discimage::testing

#endif  // LUMATREE_TESTS_DISCIMAGE_IMAGE_BUILDER_H_
