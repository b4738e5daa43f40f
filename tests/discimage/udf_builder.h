// Builders shared by the UDF tests: descriptors and volumes built byte by byte, images made by
// mkudffs and filled by udfclient, and the comparison of what the reader lists with what was
// written and with what 7z lists.
#ifndef LUMATREE_TESTS_DISCIMAGE_UDF_BUILDER_H_
#define LUMATREE_TESTS_DISCIMAGE_UDF_BUILDER_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "discimage/image_builder.h"
#include "discimage/udf.h"
#include "platform/dos_time.h"

namespace lumatree::discimage::testing {

using lumatree::testing::TempDir;

// Tests that open UDF images under an environment seam of their own (no switch set), with a
// folder of their own for the images they make.
class UdfImageTest : public ::testing::Test {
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

// Sets a descriptor tag: identifier, version 2, and the checksum over the tag's other bytes.
inline void PutTag(std::string& d, uint16_t identifier, uint32_t location = 0) {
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
inline std::string LongAd(uint32_t length, uint32_t block, uint16_t partition = 0) {
  std::string ad(16, '\0');
  PutU32Le(ad, 0, length);
  PutU32Le(ad, 4, block);
  PutU16Le(ad, 8, partition);
  return ad;
}
inline std::string ShortAd(uint32_t length, uint32_t block) {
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
inline std::string Timestamp(const Stamp& t) {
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
inline std::string FileEntry(uint8_t file_type, uint64_t size, uint16_t ad_kind,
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
inline std::string Fid(const std::string& name, uint32_t icb, uint8_t characteristics = 0,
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
inline std::string Anchor(uint32_t main, uint32_t length, uint32_t reserve = 0,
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
  static constexpr uint16_t kPartitionNumber = 7;
  static constexpr uint32_t kRoot = 6;

  UdfBytes() : bytes(400 * 2048, '\0') {
    Put(16, 0, std::string("\0BEA01\x01", 7));
    Put(17, 0, std::string("\0NSR02\x01", 7));
    Put(18, 0, std::string("\0TEA01\x01", 7));
    Put(256, 0, Anchor(260, 4 * 2048));
    std::string partition(512, '\0');
    PutU16Le(partition, 0, 5);
    PutU16Le(partition, 22, kPartitionNumber);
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
    PutU16Le(logical, 444, kPartitionNumber);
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
inline std::string Dir(const std::string& fids) {
  return FileEntry(4, fids.size(), 3, fids);
}

// A type 2 partition map (64 bytes) of the kind `identifier` names, on partition 7 of UdfBytes.
inline std::string Type2Map(const std::string& identifier) {
  std::string map(64, '\0');
  map[0] = 2;
  map[1] = 64;
  map.replace(5, identifier.size(), identifier);
  PutU16Le(map, 36, 1);
  PutU16Le(map, 38, UdfBytes::kPartitionNumber);
  return map;
}

// The virtual allocation table of VirtualUdf's volume, the data of its file: virtual blocks 0 to 3
// map to blocks 6, none, 7 and 5. From UDF 2.00 on a header (its length first) comes before the
// entries; in UDF 1.50 an identifier and the previous table's location (36 bytes) come after them.
inline std::string VatTable(bool old_form) {
  std::string entries;
  for (uint32_t block : {6u, 0xFFFFFFFFu, 7u, 5u}) {
    std::string entry(4, '\0');
    PutU32Le(entry, 0, block);
    entries += entry;
  }
  if (old_form) {
    std::string trailer(36, '\0');
    trailer.replace(1, 22, "*UDF Virtual Alloc Tbl");
    PutU32Le(trailer, 32, 0xFFFFFFFF);
    return entries + trailer;
  }
  std::string header(152, '\0');
  PutU16Le(header, 0, 152);
  return header + entries;
}

// A volume whose file set and root lie in a virtual partition, its table in the partition's last
// block (99): a file of type 248 in an extended entry, or in the UDF 1.50 form a file of type 0.
inline UdfBytes VirtualUdf(bool old_form = false) {
  // Map 1 is virtual on partition 7. The file set is virtual block 3, the root 0; the root holds
  // "gone" (virtual block 1, unmapped) and "there" (2).
  UdfBytes udf;
  udf.logical.replace(446, 64, Type2Map("*UDF Virtual Partition"));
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
  const std::string table = VatTable(old_form);
  udf.Block(99, FileEntry(old_form ? 0 : 248, table.size(), 3, table, !old_form));
  return udf;
}

// A sparing table: its tag, identifier, sequence number and entries (original block, sector).
inline std::string SparingTable(uint32_t sequence,
                                const std::vector<std::pair<uint32_t, uint32_t>>& moved) {
  std::string t(56 + 8 * moved.size(), '\0');
  t.replace(17, 18, "*UDF Sparing Table");
  PutU16Le(t, 48, static_cast<uint16_t>(moved.size()));
  PutU32Le(t, 52, sequence);
  for (size_t i = 0; i < moved.size(); ++i) {
    PutU32Le(t, 56 + 8 * i, moved[i].first);
    PutU32Le(t, 60 + 8 * i, moved[i].second);
  }
  PutTag(t, 0);
  return t;
}

// A volume whose one partition is sparable, in packets of 4 blocks, with two copies of its sparing
// table (sectors 210 and 212). Packet 4 (blocks 4-7) was moved to sector 200 and packet 16 to
// sector 204; where they were written first there is garbage, or, for the file set, a stale copy.
// Read through the table: the file set (block 5, moved) leads to the root in block 6 (moved),
// which holds "a" (block 9, where it was written) and "d" (block 13), whose identifiers run from
// block 15 into block 16, from a packet in place into a moved one. Read directly: the stale file
// set leads to a root in block 8 that holds "stale".
struct SparedUdf {
  static constexpr uint32_t kTableSize = 56 + 8 * 4;
  SparedUdf() {
    std::string map = Type2Map("*UDF Sparable Partition");
    PutU16Le(map, 40, 4);
    map[42] = 2;
    PutU32Le(map, 44, kTableSize);
    PutU32Le(map, 48, 210);
    PutU32Le(map, 52, 212);
    udf.logical.replace(440, 64, map);
    PutU32Le(udf.logical, 264, 64);
    udf.Put(261, 0, udf.logical);
    // The packets as they are now; unsorted, and with a free and a defective spare packet.
    const std::string table =
        SparingTable(1, {{16, 204}, {4, 200}, {0xFFFFFFF0, 208}, {0xFFFFFFF1, 0}});
    udf.Put(210, 0, table);
    udf.Put(212, 0, table);
    const std::string garbage(2048, '\xEE');
    std::string file_set(512, '\0');
    PutTag(file_set, 256);
    file_set.replace(400, 16, LongAd(2048, 6));
    udf.Put(201, 0, file_set);
    udf.Put(202, 0, Dir(Fid("a", 9) + Fid("d", 13)));
    file_set.replace(400, 16, LongAd(2048, 8));
    udf.Block(5, file_set);
    udf.Block(6, garbage);
    udf.Block(8, Dir(Fid("stale", 9)));
    udf.Block(9, FileEntry(5, 3, 3, "abc"));
    std::string fids;
    const uint32_t t = PackDosTime(2011, 7, 8, 9, 10, 12);
    moved = {{"a", 3, t, 0x20}};
    for (int i = 10; i < 70; ++i) fids += Fid("f" + std::to_string(i), 9);
    moved.push_back({"d", fids.size(), t, 0x30});
    for (int i = 10; i < 70; ++i) moved.push_back({"d\\f" + std::to_string(i), 3, t, 0x20});
    udf.Block(13, FileEntry(4, fids.size(), 0, ShortAd(static_cast<uint32_t>(fids.size()), 15)));
    udf.Block(15, fids.substr(0, 2048));
    udf.Put(204, 0, fids.substr(2048));
    udf.Block(16, garbage);
    direct = {{"stale", 3, t, 0x20}};
  }
  // Changes both copies of the table: `at` bytes in, the tag's checksum set again.
  void ChangeTables(size_t at, const std::string& bytes) {
    for (uint32_t sector : {210u, 212u}) {
      std::string table = udf.bytes.substr(sector * 2048, kTableSize);
      table.replace(at, bytes.size(), bytes);
      PutTag(table, 0);
      udf.Put(sector, 0, table);
    }
  }
  UdfBytes udf;
  std::vector<Reported> moved;   // what it lists read through the table
  std::vector<Reported> direct;  // what it lists read where the packets were written first
};

// What an image lists, or nothing when it does not open.
inline std::vector<Reported> ListOf(const std::string& bytes, int* result = nullptr) {
  std::unique_ptr<DiscImage> image = OpenBytes(bytes);
  if (image == nullptr) return {};
  return ReadAll(image.get(), result);
}

// One entry as compared: path, size (0 for folders, whose size 7z does not give), folder or not.
struct Listed {
  std::string path;
  uint64_t size = 0;
  bool folder = false;
  uint32_t time = 0;  // compared only where the source of the expectation knows it
  bool operator<(const Listed& o) const { return path < o.path; }
};

inline std::vector<Listed> Walked(const std::vector<Reported>& reported, bool with_times) {
  std::vector<Listed> out;
  for (const Reported& r : reported) {
    const bool folder = (r.attributes & 0x10) != 0;
    out.push_back({r.name, folder ? 0 : r.size, folder, with_times ? r.time : 0});
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string Describe(const std::vector<Listed>& list) {
  std::ostringstream os;
  for (const Listed& l : list) {
    os << l.path << (l.folder ? "\\" : "") << " " << l.size << " 0x" << std::hex << l.time
       << std::dec << "\n";
  }
  return os.str();
}

// What `7z l -slt` lists, times as DOS time words of the printed (UTC) time.
inline std::vector<Listed> SevenZipListing(const std::string& image) {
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

// The tree the udfclient tests write, made below `src`: a small file (embedded in its entry where
// the writer does that), one of several blocks, a folder whose 40 long names fill more than one
// block of identifiers, and a folder holding a file and an empty folder.
struct UdfclientTree {
  explicit UdfclientTree(const std::string& src_dir) : src(src_dir) {
    expected = {{"a.txt", 5},     {"b.bin", 5000},   {"many", 0, true},
                {"sub", 0, true}, {"sub\\c.txt", 1}, {"sub\\empty", 0, true}};
    lumatree::testing::WriteFile(src + "/a.txt", "hello");
    lumatree::testing::WriteFile(src + "/b.bin", std::string(5000, 'b'));
    lumatree::testing::WriteFile(src + "/sub/c.txt", "c");
    for (int i = 10; i < 50; ++i) {
      const std::string name = "a-rather-long-file-name-that-fills-the-folder-" + std::to_string(i);
      lumatree::testing::WriteFile(src + "/many/" + name, std::to_string(i));
      expected.push_back({"many\\" + name, 2});
      many += " " + name;
    }
    std::sort(expected.begin(), expected.end());
  }
  // udfclient's commands that write the tree into the volume named `volume`.
  std::string Script(const std::string& volume) const {
    return "cd " + volume + "\nlcd " + src + "\nmput a.txt b.bin\nmkdir many\n" +
           "mkdir sub\ncd many\nlcd " + src + "/many\nmput" + many + "\ncd ..\ncd sub\nlcd " + src +
           "/sub\nmput c.txt\nmkdir empty\nquit\n";
  }
  std::string src;
  std::vector<Listed> expected;  // sorted
  std::string many;              // the names in "many", each after a space
};

// How long udfclient may take for the tree: it has been seen to hang on volumes it cannot write.
inline constexpr char kUdfclient[] = "timeout 120 udfclient";

// The name udfclient gives the volume of an image mkudffs made (labelled T), "ID:T:T:LinuxUDF",
// which its commands `cd` into; empty when it finds none.
inline std::string UdfclientVolume(const std::string& image) {
  std::string listing;
  lumatree::testing::RunCommand(
      std::string("printf 'ls\\nquit\\n' | ") + kUdfclient + " -b 2048 '" + image + "' 2>&1",
      &listing);
  const size_t at = listing.find(":T:T:LinuxUDF");
  if (at == std::string::npos) return {};
  const size_t from = listing.rfind(' ', at) + 1;
  return listing.substr(from, at + 13 - from);
}

// Writes the tree into an image mkudffs made (labelled T) with udfclient, its commands in
// `script`. Empty when that worked; else what went wrong.
inline std::string WriteWithUdfclient(const std::string& image, const UdfclientTree& tree,
                                      const std::string& script) {
  const std::string volume = UdfclientVolume(image);
  if (volume.empty()) return "udfclient finds no volume";
  lumatree::testing::WriteFile(script, tree.Script(volume));
  std::string out;
  const int status = lumatree::testing::RunCommand(
      std::string(kUdfclient) + " -W -b 2048 '" + image + "' < '" + script + "' 2>&1", &out);
  // udfclient says what it could not write but exits 0 all the same.
  if (status != 0 || out.find("No space left") != std::string::npos ||
      out.find("not implemented") != std::string::npos) {
    return "udfclient cannot write the tree: " + out.substr(0, 2000);
  }
  return {};
}

// Opens an image through the public reader and checks that it lists `expected` (times not
// compared), each folder before its contents, and, with `seven_zip`, what 7z lists, times too.
inline void ExpectListsTree(const std::string& image, const std::vector<Listed>& expected,
                            bool seven_zip) {
  std::unique_ptr<DiscImage> opened = OpenDiscImage(image);
  ASSERT_NE(opened, nullptr);
  int result = 0;
  const std::vector<Reported> reported = ReadAll(opened.get(), &result);
  EXPECT_EQ(result, kPackerEndArchive);
  EXPECT_EQ(Describe(Walked(reported, false)), Describe(expected));
  for (size_t i = 0; i < reported.size(); ++i) {
    const size_t slash = reported[i].name.rfind('\\');
    if (slash == std::string::npos) continue;
    const std::string parent = reported[i].name.substr(0, slash);
    bool before = false;
    for (size_t k = 0; k < i; ++k) before = before || reported[k].name == parent;
    EXPECT_TRUE(before) << reported[i].name;
  }
  // udfclient records UTC times (zone 0), which 7z prints as they are under TZ=UTC.
  if (seven_zip) {
    EXPECT_EQ(Describe(Walked(reported, true)), Describe(SevenZipListing(image)));
  }
}

}  // namespace lumatree::discimage::testing

#endif  // LUMATREE_TESTS_DISCIMAGE_UDF_BUILDER_H_
