// The ZIP lister through PackFiles: archives made by zip and jar, archives built byte by byte for
// what no tool here makes (every name encoding, Zip64 members past 4 GiB in archives past 4 GiB,
// damage), and the shared samples against their reference listings.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builders.h"
#include "lister_test_util.h"
#include "listers/listers.h"
#include "listfile/list_tree.h"
#include "lumatree/packer_api.h"
#include "platform/dos_time.h"

namespace lumatree::testing {
namespace {

using namespace builders::zip;

class ZipListerTest : public ListerTest {
 protected:
  // The tree that the tool-made archives hold: files and directories with kMtime.
  void MakeTree() {
    WriteFile(Path("src/readme.txt"), "readme");
    WriteFile(Path("src/docs/a.txt"), "alpha");
    WriteFile(Path("src/docs/sub/b.txt"), "bee");
    ASSERT_TRUE(Shell(dir_.path(), "mkdir -p src/empty"));
    for (const char* name : {"src/readme.txt", "src/docs/a.txt", "src/docs/sub/b.txt",
                             "src/docs/sub", "src/docs", "src/empty", "src"}) {
      SetTime(name, kMtime);
    }
  }
  uint64_t FileSize(const std::string& name) {
    Result<platform::FileInfo> info = platform::QueryFile(platform::CorePath(Path(name)));
    return info.ok() ? info->size : 0;
  }
  void WriteZip(const std::string& name, const std::vector<ZipMember>& members) {
    WriteFile(Path(name), BuildZip(members).Bytes());
    SetTime(name, kMtime);
  }
  // Writes a split set as NAME.z01, NAME.z02, ... and NAME.zip (upper case: NAME.Z01, ...,
  // NAME.ZIP), but for the parts left out.
  void WriteSet(const std::string& name, const SplitZip& set, const std::vector<size_t>& left_out,
                bool upper = false) {
    for (size_t disk = 0; disk < set.parts.size(); ++disk) {
      if (std::find(left_out.begin(), left_out.end(), disk) != left_out.end()) continue;
      const std::string file = disk + 1 == set.parts.size() ? name + (upper ? ".ZIP" : ".zip")
                                                            : PartName(name, disk, upper);
      WriteFile(Path(file), set.parts[disk]);
      SetTime(file, kMtime);
    }
  }
  static std::string PartName(const std::string& name, size_t disk, bool upper = false) {
    return name + (upper ? ".Z" : ".z") + (disk < 9 ? "0" : "") + std::to_string(disk + 1);
  }
  // The entry lines of an archive packed alone, its own line left out and its name taken off.
  std::vector<std::string> EntriesOf(const std::string& archive) {
    std::vector<std::string> lines = Pack(archive);
    if (!lines.empty()) lines.erase(lines.begin());
    for (std::string& line : lines) line.erase(0, archive.size() + 1);
    return lines;
  }
};

// The disk numbers of a ZIP file's end record: its own, and the one its central directory starts
// on.
std::pair<int, int> EndRecordDisks(const std::string& bytes) {
  const size_t end = bytes.rfind("PK\x05\x06");
  if (end == std::string::npos || bytes.size() - end < 22) return {-1, -1};
  const auto u16 = [&bytes](size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
  };
  return {u16(end + 4), u16(end + 6)};
}

TEST_F(ZipListerTest, ToolMadeArchivesWithAndWithoutDirectoryEntries) {
  LUMATREE_REQUIRE_TOOL("zip", "zip");
  MakeTree();
  ASSERT_TRUE(Shell(dir_.path(), "zip -qr with.zip src && zip -qrD nodirs.zip src"));
  SetTime("with.zip", kMtime);
  SetTime("nodirs.zip", kMtime);

  const std::vector<std::string> files = {"src\\docs\\a.txt\t5", "src\\docs\\sub\\b.txt\t3",
                                          "src\\readme.txt\t6",  "src\\docs\\\t0",
                                          "src\\docs\\sub\\\t0", "src\\\t0"};
  for (const char* name : {"with.zip", "nodirs.zip"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> expected = {ArchiveLine(name, FileSize(name))};
    // Without directory entries the parents are made by the files below them; the empty
    // directory is not in the archive at all.
    for (const std::string& f : files)
      expected.push_back(std::string(name) + "\\" + f + "\t" + kMtimeColumns);
    if (std::string(name) == "with.zip") {
      expected.push_back(std::string(name) + "\\src\\empty\\\t0\t" + kMtimeColumns);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pack(name), expected);
    EXPECT_EQ(entries_reported_, std::string(name) == "with.zip" ? 7 : 3);
  }
}

TEST_F(ZipListerTest, JarIsListedLikeZip) {
  // fastjar keeps to TZ as zip does; without it, a ZIP archive named .jar is the same thing.
  LUMATREE_REQUIRE_TOOL("zip", "zip");
  MakeTree();
  const bool fastjar = HaveTool("fastjar");
  ASSERT_TRUE(Shell(dir_.path(), fastjar ? "fastjar cf app.jar -C src docs"
                                         : "cd src && zip -qr ../app.jar docs"));
  SetTime("app.jar", kMtime);
  std::vector<std::string> lines = Pack("app.jar");
  if (fastjar) {
    // The manifest has the time the tool ran.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[1].starts_with("app.jar\\META-INF\\\t0\t")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("app.jar\\META-INF\\MANIFEST.MF\t")) << lines[2];
    lines.erase(lines.begin() + 1, lines.begin() + 3);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       ArchiveLine("app.jar", FileSize("app.jar")), Line("app.jar\\docs\\", 0),
                       Line("app.jar\\docs\\a.txt", 5), Line("app.jar\\docs\\sub\\", 0),
                       Line("app.jar\\docs\\sub\\b.txt", 3)}));
}

TEST_F(ZipListerTest, NamesAreDecodedAsTheArchiveSays) {
  // The tests run with ANSI = UTF-8 and OEM = code page 437 (C.UTF-8), where 0x81 is u-umlaut.
  const std::string u_umlaut = "\xC3\xBC";
  const std::string ascii = "plain.txt";
  const struct {
    const char* what;
    ZipMember member;
    std::string expected;
  } cases[] = {
      {"flag bit 11 means UTF-8, whatever the host",
       {.name = u_umlaut + ".txt", .flags = kUtf8Flag, .made_by = kMadeByDos},
       u_umlaut + ".txt"},
      {"a DOS name is OEM", {.name = "\x81.txt", .made_by = kMadeByDos}, u_umlaut + ".txt"},
      {"a DOS name is OEM even when its bytes are valid UTF-8",
       {.name = u_umlaut + ".txt", .made_by = kMadeByNtfs},
       "\xE2\x94\x9C\xE2\x95\x9D.txt"},
      {"a Unix name that is valid UTF-8 is UTF-8",
       {.name = u_umlaut + ".txt", .made_by = kMadeByUnix},
       u_umlaut + ".txt"},
      {"so is a macOS one",
       {.name = u_umlaut + ".txt", .made_by = kMadeByMacOsX},
       u_umlaut + ".txt"},
      {"a Unix name that is not UTF-8 is OEM",
       {.name = "\x81.txt", .made_by = kMadeByUnix},
       u_umlaut + ".txt"},
      {"an overlong form is not UTF-8",
       {.name = "\xC0\xAF.txt", .made_by = kMadeByUnix},
       "\xE2\x94\x94\xC2\xBB.txt"},
      {"a Unicode Path field for this name gives the name",
       {.name = "x.txt", .extra = UnicodePathExtra("x.txt", u_umlaut + ".txt")},
       u_umlaut + ".txt"},
      {"...also over a Unix name",
       {.name = "x.txt", .made_by = kMadeByUnix, .extra = UnicodePathExtra("x.txt", "y.txt")},
       "y.txt"},
      {"a Unicode Path field for another name is stale",
       {.name = "\x81x.txt", .extra = UnicodePathExtra("other", "zz.txt")},
       u_umlaut + "x.txt"},
      {"the flag wins over a Unicode Path field",
       {.name = u_umlaut + ".txt",
        .flags = kUtf8Flag,
        .extra = UnicodePathExtra(u_umlaut + ".txt", "zz.txt")},
       u_umlaut + ".txt"},
      {"a damaged extra field is passed over",
       {.name = "\x81.txt", .extra = "\x75\x70\xFF\x00\x01"},
       u_umlaut + ".txt"},
      {"characters no list line can hold", {.name = "c\td\r\ne.txt"}, "c?d??e.txt"},
      {"a directory", {.name = "dir/", .made_by = kMadeByUnix}, "dir\\"},
      {"a directory known by its DOS attribute",
       {.name = "dos_dir", .made_by = kMadeByDos, .external_attributes = 0x10},
       "dos_dir\\"},
      {"a directory known by its Unix mode",
       {.name = "unix_dir", .made_by = kMadeByUnix, .external_attributes = 040755u << 16},
       "unix_dir\\"},
      {"a name cut at a NUL", {.name = std::string("cut\0here", 8)}, "cut"},
      {"ASCII is ASCII", {.name = ascii}, ascii},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteZip("names.zip", {c.member});
    EXPECT_EQ(Pack("names.zip"),
              (std::vector<std::string>{ArchiveLine("names.zip", FileSize("names.zip")),
                                        Line("names.zip\\" + Ansi(c.expected), 0)}));
  }
}

TEST_F(ZipListerTest, NamesAreRelativeToTheArchive) {
  // Separators at the start of a name, or doubled, would make folders with an empty name below the
  // archive; a name of separators alone names nothing and must not stand for the archive itself.
  WriteZip("rel.zip", {{.name = "/abs/x.txt", .made_by = kMadeByUnix},
                       {.name = "//srv//share/y.txt"},
                       {.name = "\\dos\\z.txt", .made_by = kMadeByDos},
                       {.name = "/dir/", .made_by = kMadeByUnix},
                       {.name = ""},
                       {.name = "/"},
                       {.name = "//", .made_by = kMadeByUnix, .external_attributes = 040755u << 16},
                       {.name = "\\", .made_by = kMadeByDos, .external_attributes = 0x10},
                       {.name = "/\\/"},
                       {.name = "kept.txt"}});
  EXPECT_EQ(
      Pack("rel.zip"),
      (std::vector<std::string>{
          ArchiveLine("rel.zip", FileSize("rel.zip")), Line("rel.zip\\abs\\", 0),
          Line("rel.zip\\abs\\x.txt", 0), Line("rel.zip\\dir\\", 0), Line("rel.zip\\dos\\", 0),
          Line("rel.zip\\dos\\z.txt", 0), Line("rel.zip\\kept.txt", 0), Line("rel.zip\\srv\\", 0),
          Line("rel.zip\\srv\\share\\", 0), Line("rel.zip\\srv\\share\\y.txt", 0)}));
  EXPECT_EQ(entries_reported_, 5);
}

TEST_F(ZipListerTest, ExtraFieldsEndingInPaddingAreRead) {
  // zipalign and some JAR tools pad extra fields with zero bytes that need not make whole records:
  // the records before the padding still count, and the walk goes on to the next header.
  const std::string unicode_path = UnicodePathExtra("x.txt", "\xC3\xBC.txt");
  const std::string decoded = Ansi("\xC3\xBC.txt");
  std::string timestamp(1, '\3');  // Info-ZIP's extended timestamp: flags and two times
  builders::Put32(timestamp, 0x5C1558D2);
  builders::Put32(timestamp, 0x5C1558DB);
  constexpr uint64_t kBig = 4831838208;  // 4.5 GiB: its size is in the Zip64 block
  const struct {
    const char* what;
    ZipMember member;
    std::string expected;  // the entry's line below the archive
  } cases[] = {
      {"1 zero byte after a Unicode Path record",
       {.name = "x.txt", .extra = unicode_path + std::string(1, '\0')},
       Line(decoded, 0)},
      {"2 zero bytes",
       {.name = "x.txt", .extra = unicode_path + std::string(2, '\0')},
       Line(decoded, 0)},
      {"3 zero bytes",
       {.name = "x.txt", .extra = unicode_path + std::string(3, '\0')},
       Line(decoded, 0)},
      {"4 zero bytes: an empty record of type 0",
       {.name = "x.txt", .extra = unicode_path + std::string(4, '\0')},
       Line(decoded, 0)},
      {"7 zero bytes",
       {.name = "x.txt", .extra = unicode_path + std::string(7, '\0')},
       Line(decoded, 0)},
      {"records of type 0 around others, then a piece too short for a record",
       {.name = "x.txt",
        .extra = ExtraBlock(0, "") + ExtraBlock(0x5455, timestamp) +
                 ExtraBlock(0, std::string(4, '\0')) + unicode_path + std::string(3, '\0')},
       Line(decoded, 0)},
      {"a piece too short for a record that is not zeros",
       {.name = "x.txt", .extra = unicode_path + "\x75\x70\x01"},
       Line(decoded, 0)},
      {"zero bytes after the Zip64 block",
       {.name = "big.bin", .size = kBig, .extra = std::string(3, '\0')},
       Line("big.bin", kBig)},
      {"padding of the local header alone, as zipalign writes it",
       {.name = "x.txt", .size = 5, .data = "alpha", .local_extra = std::string(3, '\0')},
       Line("x.txt", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ZipLayout layout = BuildZip({c.member, {.name = "next.txt", .size = 1, .data = "n"}});
    layout.WriteSparse(Path("pad.zip"));
    SetTime("pad.zip", kMtime);
    std::vector<std::string> expected = {ArchiveLine("pad.zip", layout.size),
                                         "pad.zip\\" + c.expected, Line("pad.zip\\next.txt", 1)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pack("pad.zip"), expected);
  }
}

TEST_F(ZipListerTest, ToolMadeNonAsciiNames) {
  LUMATREE_REQUIRE_TOOL("zip", "zip");
  // zip on Linux stores the file system's bytes with no flag (UTF-8 here, and a name that is not
  // UTF-8 as it is); jar sets flag bit 11 and says the host is DOS.
  WriteFile(Path("src/\xC3\xBC.txt"), "u");
  WriteFile(Path("src/\x81"
                 "ber.txt"),
            "ub");
  SetTime("src/\xC3\xBC.txt", kMtime);
  SetTime(
      "src/\x81"
      "ber.txt",
      kMtime);
  ASSERT_TRUE(Shell(dir_.path(), "cd src && zip -q ../names.zip *"));
  SetTime("names.zip", kMtime);
  EXPECT_EQ(Pack("names.zip"),
            (std::vector<std::string>{ArchiveLine("names.zip", FileSize("names.zip")),
                                      Line("names.zip\\\xC3\xBC.txt", 1),
                                      Line("names.zip\\\xC3\xBC"
                                           "ber.txt",
                                           2)}));
  if (HaveTool("jar")) {
    ASSERT_TRUE(Shell(dir_.path(), "cd src && jar cfM ../names.jar \xC3\xBC.txt"));
    // Java keeps its own time zones and does not read TZ: the time is not compared.
    const std::vector<std::string> lines = Pack("names.jar");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("names.jar\\\xC3\xBC.txt\t1\t")) << lines[1];
  }
}

TEST_F(ZipListerTest, Zip64MembersAndArchivesPast4GiB) {
  // A member of 4.5 GiB (its data a hole) followed by one that starts past 4 GiB: sizes, offsets
  // and the directory's place all need Zip64 records. The file is sparse: a few kilobytes on disk.
  constexpr uint64_t kBig = 4831838208;  // 4.5 GiB
  const ZipLayout layout = BuildZip(
      {{.name = "big.bin", .size = kBig}, {.name = "after.txt", .size = 5, .data = "after"}});
  layout.WriteSparse(Path("big.zip"));
  SetTime("big.zip", kMtime);
  if (HaveTool("unzip")) {
    // The reference reader agrees that the built archive is sound.
    std::string out;
    ASSERT_EQ(RunCommand("unzip -l " + ShellQuote(Path("big.zip")), &out), 0) << out;
    EXPECT_NE(out.find(std::to_string(kBig)), std::string::npos) << out;
    EXPECT_NE(out.find("after.txt"), std::string::npos) << out;
  }
  EXPECT_EQ(Pack("big.zip"), (std::vector<std::string>{ArchiveLine("big.zip", layout.size),
                                                       Line("big.zip\\after.txt", 5),
                                                       Line("big.zip\\big.bin", kBig)}));
  // A writer that stopped before the directory: the local headers give the same, the big member's
  // sizes in its Zip64 block there too.
  ZipLayout stopped = layout;
  stopped.pieces.pop_back();
  stopped.WriteSparse(Path("stopped.zip"));
  SetTime("stopped.zip", kMtime);
  EXPECT_EQ(EntriesOf("stopped.zip"),
            (std::vector<std::string>{"after.txt\t5\t" + std::string(kMtimeColumns),
                                      "big.bin\t" + std::to_string(kBig) + "\t" + kMtimeColumns}));

  // zip's own Zip64 records (forced on a small archive).
  if (HaveTool("zip")) {
    WriteFile(Path("src/a.txt"), "alpha");
    SetTime("src/a.txt", kMtime);
    ASSERT_TRUE(Shell(dir_.path(), "cd src && zip -q -fz ../z64.zip a.txt"));
    SetTime("z64.zip", kMtime);
    EXPECT_EQ(Pack("z64.zip"),
              (std::vector<std::string>{ArchiveLine("z64.zip", FileSize("z64.zip")),
                                        Line("z64.zip\\a.txt", 5)}));
  }
}

TEST_F(ZipListerTest, SplitArchivesAreListedFromTheirLastPart) {
  // The members' data lie in every part, and each central header names the part its member's
  // local header is in.
  const std::vector<ZipMember> members = {{.name = "a.txt", .size = 150, .data = "alpha"},
                                          {.name = "dir/", .made_by = kMadeByUnix},
                                          {.name = "dir/b.txt", .size = 150, .data = "bee"},
                                          {.name = "c.txt", .size = 5, .data = "gamma"}};
  const std::vector<std::string> entries = {"a.txt\t150", "c.txt\t5", "dir\\\t0",
                                            "dir\\b.txt\t150"};
  const struct {
    const char* what;
    SplitOptions options;
    bool directory_starts_earlier;  // than the last part: what the layout must be
    std::vector<size_t> left_out;   // parts not written beside the last
    bool without_directory_part;    // the part the directory begins in not written either
    bool listed;
  } cases[] = {
      {"the directory in the last part, alone", {.part_size = 256}, false, {0, 1}, false, true},
      {"...and its Zip64 end records", {.part_size = 400, .zip64 = true}, false, {0}, false, true},
      {"the directory runs from an earlier part into the last",
       {.part_size = 132},
       true,
       {},
       false,
       true},
      {"...in Zip64 form", {.part_size = 156, .zip64 = true}, true, {}, false, true},
      {"...whose first part is missing", {.part_size = 132}, true, {}, true, false},
      {"...and parts before that one are not needed",
       {.part_size = 132},
       true,
       {0, 1},
       false,
       true},
      {"the directory all in the part before the end record",
       {.part_size = 120},
       true,
       {},
       false,
       true},
      {"one part that starts with the split signature",
       {.part_size = 4096},
       false,
       {},
       false,
       true},
      {"one part that starts with PKZIP's",
       {.part_size = 4096, .signature = "PK00"},
       false,
       {},
       false,
       true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "set" + std::to_string(i);
    const SplitZip set = BuildSplitZip(members, c.options);
    ASSERT_EQ(set.directory_disk + 1 < set.parts.size(), c.directory_starts_earlier);
    std::vector<size_t> left_out = c.left_out;
    for (const size_t disk : left_out) ASSERT_LT(disk, set.directory_disk);
    if (c.without_directory_part) left_out.push_back(set.directory_disk);
    WriteSet(name, set, left_out);
    if (left_out.empty() && set.parts.size() > 1 && HaveTool("7z")) {
      // The reference reader agrees that the built set is sound.
      std::string out;
      EXPECT_EQ(RunCommand("7z l " + ShellQuote(Path(name + ".zip")), &out), 0) << out;
      EXPECT_NE(out.find("dir/b.txt"), std::string::npos) << out;
    }
    const std::string archive = name + ".zip";
    std::vector<std::string> expected;
    if (c.listed) {
      expected.push_back(ArchiveLine(archive, set.parts.back().size()));
      for (const std::string& e : entries)
        expected.push_back(archive + "\\" + e + "\t" + kMtimeColumns);
    } else {
      expected.push_back(Line(archive, set.parts.back().size()));
    }
    EXPECT_EQ(Pack(archive), expected);
  }

  // Parts past the 99th are NAME.z100 and on, and a set with upper-case names (as copied from a FAT
  // medium) has upper-case parts.
  const SplitZip big = BuildSplitZip(
      {{.name = "big.bin", .size = 6400}, {.name = "x.txt"}, {.name = "y.txt"}}, {.part_size = 64});
  ASSERT_GT(big.directory_disk, 99u);
  ASSERT_LT(big.directory_disk + 1, big.parts.size());
  WriteSet("BIG", big, {}, true);
  EXPECT_EQ(EntriesOf("BIG.ZIP"),
            (std::vector<std::string>{"big.bin\t6400\t" + std::string(kMtimeColumns),
                                      "x.txt\t0\t" + std::string(kMtimeColumns),
                                      "y.txt\t0\t" + std::string(kMtimeColumns)}));
}

TEST_F(ZipListerTest, SplitArchivesMadeByZip) {
  LUMATREE_REQUIRE_TOOL("zip", "zip");
  MakeTree();
  // Data that does not compress, so that zip -s 64k makes three parts of it.
  std::string noise(150000, '\0');
  uint32_t x = 1;
  for (char& c : noise) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  WriteFile(Path("src/noise.bin"), noise);
  SetTime("src/noise.bin", kMtime);
  SetTime("src", kMtime);
  ASSERT_TRUE(
      Shell(dir_.path(),
            "zip -qr whole.zip src && zip -qr -s 64k split.zip src && cp split.zip lone.zip"));
  ASSERT_TRUE(FileExists(Path("split.z02")));
  ASSERT_EQ(EndRecordDisks(ReadFile(Path("split.zip"))), std::make_pair(2, 2));
  const std::vector<std::string> whole = EntriesOf("whole.zip");
  ASSERT_EQ(whole.size(), 8u);
  EXPECT_EQ(EntriesOf("split.zip"), whole);
  // The last part alone holds the whole directory.
  EXPECT_EQ(EntriesOf("lone.zip"), whole);

  // Enough long names that the directory begins in the part before the last.
  ASSERT_TRUE(
      Shell(dir_.path(),
            "mkdir many && cd many && for i in $(seq 1000 1499); do "
            "echo $i > file_with_a_long_name_that_makes_the_directory_grow_$i.txt; "
            "done && cd .. && zip -qr many_whole.zip many && zip -qr -s 64k many.zip many"));
  const std::pair<int, int> disks = EndRecordDisks(ReadFile(Path("many.zip")));
  ASSERT_LT(disks.second, disks.first);
  const std::vector<std::string> many = EntriesOf("many_whole.zip");
  ASSERT_EQ(many.size(), 501u);
  EXPECT_EQ(EntriesOf("many.zip"), many);
  // Without the part the directory begins in, the entries cannot be told: no entry at all.
  ASSERT_EQ(std::remove(Path(PartName("many", static_cast<size_t>(disks.second))).c_str()), 0);
  EXPECT_EQ(EntriesOf("many.zip"), std::vector<std::string>{});
  EXPECT_EQ(entries_reported_, 0);

  // An archive that fits in one part starts with the split signature.
  ASSERT_TRUE(
      Shell(dir_.path(), "zip -qr one_whole.zip src/docs && zip -qr -s 64k one.zip src/docs"));
  ASSERT_FALSE(FileExists(Path("one.z01")));
  ASSERT_TRUE(ReadFile(Path("one.zip")).starts_with("PK\x07\x08"));
  EXPECT_EQ(EntriesOf("one.zip"), EntriesOf("one_whole.zip"));
}

TEST_F(ZipListerTest, UnreadableArchivesAreFileLines) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a ZIP archive", "not a zip"},
      {"no entries", BuildZip({}).Bytes()},
      {"a directory that claims entries it does not hold", BuildZip({}, 3).Bytes()},
      // The directory is the archive's own account of its members: those it leaves out were
      // deleted.
      {"an empty directory after a member's local header",
       BuildZip({{.name = "a.txt", .size = 1, .data = "a"}}).pieces[0].second +
           BuildZip({}).Bytes()},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("bad.zip"), c.bytes);
    SetTime("bad.zip", kMtime);
    EXPECT_EQ(Pack("bad.zip"), std::vector<std::string>{Line("bad.zip", c.bytes.size())});
  }
  // More entries claimed than there are: the walk ends with the directory.
  WriteFile(Path("more.zip"), BuildZip({{.name = "a"}, {.name = "b"}}, 9).Bytes());
  SetTime("more.zip", kMtime);
  EXPECT_EQ(Pack("more.zip").size(), 3u);
}

TEST_F(ZipListerTest, WithoutItsEndRecordAnArchiveIsReadFromItsLocalHeaders) {
  // Every way a local header gives a member's size, name and kind. The members are made on DOS
  // (the builder's default), so that the central directory, which names the host, reads the names
  // as the local headers do; one made on Unix has a UTF-8 name without the flag, which both read
  // as UTF-8.
  const std::string a_umlaut = "\xC3\xA4", u_umlaut = "\xC3\xBC";
  const ZipLayout layout = BuildZip({
      {.name = "dir/"},
      {.name = "dos\\dir\\"},
      {.name = "a.txt", .size = 5, .data = "alpha"},
      {.name = "\x81.txt", .size = 1, .data = "u"},
      {.name = u_umlaut + "8.txt", .size = 2, .data = "u8", .flags = kUtf8Flag},
      {.name = "x.txt",
       .size = 3,
       .data = "xyz",
       .extra = UnicodePathExtra("x.txt", a_umlaut + ".txt"),
       .local_extra = UnicodePathExtra("x.txt", a_umlaut + ".txt")},
      {.name = "signed.txt", .size = 6, .data = "signed", .descriptor = Descriptor::kSigned},
      // Data that holds signatures whose sizes do not end it.
      {.name = "unsigned.txt",
       .size = 24,
       .data = "unsigned PK\x07\x08 PK\x03\x04 PK\x01\x02.",
       .descriptor = Descriptor::kUnsigned},
      {.name = "empty.txt", .descriptor = Descriptor::kSigned},
      {.name = "z64.txt", .size = 3, .data = "z64", .zip64 = true},
      {.name = "z64dd.txt",
       .size = 4,
       .data = "z64d",
       .descriptor = Descriptor::kSigned,
       .zip64 = true},
      {.name = "\xC3\xB6unix.txt", .size = 1, .data = "o", .made_by = kMadeByUnix},
      {.name = "last.txt", .size = 1, .data = "l"},
  });
  std::vector<std::string> expected = {
      "a.txt\t5\t" + std::string(kMtimeColumns),
      "dir\\\t0\t" + std::string(kMtimeColumns),
      "dos\\\t0\t" + std::string(kMtimeColumns),
      "dos\\dir\\\t0\t" + std::string(kMtimeColumns),
      "empty.txt\t0\t" + std::string(kMtimeColumns),
      "last.txt\t1\t" + std::string(kMtimeColumns),
      "signed.txt\t6\t" + std::string(kMtimeColumns),
      "unsigned.txt\t24\t" + std::string(kMtimeColumns),
      "z64.txt\t3\t" + std::string(kMtimeColumns),
      "z64dd.txt\t4\t" + std::string(kMtimeColumns),
      Ansi(u_umlaut) + ".txt\t1\t" + kMtimeColumns,
      Ansi(u_umlaut) + "8.txt\t2\t" + kMtimeColumns,
      Ansi(a_umlaut) + ".txt\t3\t" + kMtimeColumns,
      Ansi("\xC3\xB6unix.txt") + "\t1\t" + kMtimeColumns,
  };
  std::sort(expected.begin(), expected.end());
  const std::string whole = layout.Bytes();
  const size_t directory = static_cast<size_t>(layout.pieces.back().first);
  const size_t end = whole.rfind("PK\x05\x06");
  std::string damaged = whole;
  damaged[end] = '\0';
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"the archive whole, read from its central directory", whole},
      {"its end record damaged", damaged},
      {"its end record cut off", whole.substr(0, end)},
      {"its central directory and end records cut off", whole.substr(0, directory)},
      {"...behind a self-extracting program",
       "MZ" + std::string(5000, 'x') + whole.substr(0, directory)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("locals.zip"), c.bytes);
    SetTime("locals.zip", kMtime);
    EXPECT_EQ(EntriesOf("locals.zip"), expected);
  }
}

TEST_F(ZipListerTest, ArchivesStreamedByZipAreReadFromTheirLocalHeadersToo) {
  LUMATREE_REQUIRE_TOOL("zip", "zip");
  MakeTree();
  // Written to a pipe, zip deflates every member and gives its sizes in a data descriptor after
  // its data. Cut before the central directory, whose offset the end record gives, the archive
  // lists the same from its local headers.
  ASSERT_TRUE(Shell(dir_.path(), "zip -qr - src | cat > streamed.zip"));
  SetTime("streamed.zip", kMtime);
  const std::string whole = ReadFile(Path("streamed.zip"));
  // The end record, without a comment, is the file's last 22 bytes.
  ASSERT_GE(whole.size(), 22u);
  ASSERT_EQ(whole.compare(whole.size() - 22, 4, "PK\x05\x06"), 0);
  ASSERT_NE(whole.find("PK\x07\x08"), std::string::npos);
  uint32_t directory = 0;
  for (size_t i = 0; i < 4; ++i)
    directory |= uint32_t{static_cast<uint8_t>(whole[whole.size() - 6 + i])} << (8 * i);
  ASSERT_LT(directory, whole.size());
  WriteFile(Path("stopped.zip"), whole.substr(0, directory));
  SetTime("stopped.zip", kMtime);
  const std::vector<std::string> entries = EntriesOf("streamed.zip");
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(EntriesOf("stopped.zip"), entries);
}

TEST_F(ZipListerTest, LocalHeadersListOnlyTheMembersBeforeACut) {
  // A copy cut short loses its end record: the members before the cut are listed, and not the one
  // it cuts, whatever part of it the cut falls in.
  const ZipLayout layout =
      BuildZip({{.name = "a.txt", .size = 5, .data = "alpha"},
                {.name = "b.txt", .size = 4, .data = "bbbb", .descriptor = Descriptor::kSigned},
                {.name = "c.txt", .size = 4, .data = "cccc", .descriptor = Descriptor::kUnsigned},
                {.name = "d.txt", .size = 1, .data = "d"}});
  // The pieces: a, b, b's descriptor, c, c's descriptor, d, the central directory and end record.
  ASSERT_EQ(layout.pieces.size(), 7u);
  const auto at = [&layout](size_t piece) { return layout.pieces[piece].first; };
  const struct {
    const char* what;
    uint64_t cut;
    size_t listed;
  } cases[] = {
      {"in the first header", 10, 0},
      {"in stored data", at(0) + 30 + 5 + 2, 0},
      {"in a name", at(1) + 32, 1},
      {"at the end of stored data", at(1), 1},
      {"in data whose size is in a descriptor", at(2) - 1, 1},
      {"in the descriptor", at(2) + 15, 1},
      {"after the descriptor", at(3), 2},
      // Without its signature, a descriptor is told from data by the next header's signature.
      {"after a descriptor without its signature", at(5), 2},
      {"...and in the next header's signature", at(5) + 3, 2},
      {"...and after it", at(5) + 4, 3},
      {"at the central directory", at(6), 4},
  };
  const std::string whole = layout.Bytes();
  const std::vector<std::string> entries = {"a.txt\t5", "b.txt\t4", "c.txt\t4", "d.txt\t1"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("cut.zip"), whole.substr(0, c.cut));
    SetTime("cut.zip", kMtime);
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.listed; ++i) expected.push_back(entries[i] + "\t" + kMtimeColumns);
    EXPECT_EQ(EntriesOf("cut.zip"), expected);
  }
}

TEST_F(ZipListerTest, LocalHeadersClaimingMoreThanTheFileHoldsListNothing) {
  // The one header of a damaged archive may claim anything: a member the file does not hold whole
  // is not listed, as a header of garbage that claims 808 MB is not.
  const auto set = [](std::string bytes, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
  };
  // A local header (30 bytes), the name "a.txt" and 5 bytes of data; the Zip64 one has its block of
  // two sizes after the name, and the streamed one a descriptor with its signature after the data.
  const std::string plain =
      BuildZip({{.name = "a.txt", .size = 5, .data = "alpha"}}).pieces[0].second;
  const std::string zip64 =
      BuildZip({{.name = "a.txt", .size = 5, .data = "alpha", .zip64 = true}}).pieces[0].second;
  const ZipLayout streamed_layout =
      BuildZip({{.name = "a.txt", .size = 5, .data = "alpha", .descriptor = Descriptor::kSigned}});
  const std::string streamed = streamed_layout.pieces[0].second + streamed_layout.pieces[1].second;
  const struct {
    const char* what;
    std::string bytes;
    bool listed;
  } cases[] = {
      {"a whole member", plain, true},
      {"its compressed size one past the end", set(plain, 18, 6, 4), false},
      {"its name past the end", set(plain, 26, 11, 2), false},
      {"its extra field past the end", set(plain, 28, 6, 2), false},
      {"a whole Zip64 member", zip64, true},
      {"its Zip64 compressed size past the end", set(zip64, 30 + 5 + 12, uint64_t{1} << 63, 8),
       false},
      {"a whole streamed member", streamed, true},
      {"flag bit 3 with no descriptor", set(plain, 6, 8, 2), false},
      {"a descriptor whose size is not the data's", set(streamed, streamed.size() - 8, 4, 4),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("claims.zip"), c.bytes);
    SetTime("claims.zip", kMtime);
    EXPECT_EQ(EntriesOf("claims.zip"),
              c.listed ? std::vector<std::string>{"a.txt\t5\t" + std::string(kMtimeColumns)}
                       : std::vector<std::string>{});
  }
}

TEST_F(ZipListerTest, LongNamesAreCutToThePathLimit) {
  const std::string name = "d/" + std::string(9000, 'n');
  WriteZip("long.zip", {{.name = name}});
  const std::vector<std::string> lines = Pack("long.zip");
  ASSERT_EQ(lines.size(), 3u);
  // The directory line, then its file: the whole path is cut at 8191 characters.
  const std::string path = "long.zip\\d\\" + std::string(9000, 'n');
  EXPECT_EQ(lines[2],
            "long.zip\\d\\" + path.substr(11, kMaxPathLength - 11) + "\t0\t" + kMtimeColumns);
}

// ---------------------------------------------------------------------------------------------
// The shared samples against zipinfo's listing: names, sizes, dates and minutes.

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An entry of zipinfo -l.
struct RefEntry {
  std::string name;  // in the list's form
  std::string size;
  std::string time;  // "Y.M.D\th:m"
  // zipinfo showed the time of Info-ZIP's UTC time field in the zone the reference was made in;
  // the list holds the DOS time as stored.
  bool utc_time = false;
};

// The entries of the zipinfo -l section of a reference file, in zipinfo's (the archive's) order.
std::vector<RefEntry> ZipinfoEntries(const std::string& ref) {
  std::vector<RefEntry> entries;
  const size_t start = ref.find("### $ zipinfo -l");
  if (start == std::string::npos) return entries;
  const size_t end = ref.find("### exit=", start);
  std::istringstream section(ref.substr(start, end - start));
  static const std::regex kEntry(
      R"(^([-dl][-rwxahsStT]+)\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\d+\s+\S+\s+(\d\d)-(\w\w\w)-(\d\d)\s+(\d\d):(\d\d)\s(.*)$)");
  std::string line;
  while (std::getline(section, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kEntry)) continue;
    RefEntry entry;
    entry.name = m[8];
    if (m[1].str()[0] == 'd' && !entry.name.ends_with("/")) entry.name += '/';
    for (char& c : entry.name) c = c == '/' ? '\\' : c;
    entry.size = m[2];
    int month = 0;
    for (int i = 0; i < 12; ++i) month = m[4] == kMonths[i] ? i + 1 : month;
    int year = std::stoi(m[3]);
    year += year < 80 ? 2000 : 1900;
    entry.time = std::to_string(year) + "." + std::to_string(month) + "." +
                 std::to_string(std::stoi(m[5])) + "\t" + std::to_string(std::stoi(m[6])) + ":" +
                 std::to_string(std::stoi(m[7]));
    entries.push_back(entry);
  }
  return entries;
}

// What the list should hold for the reference entries, as "path\tsize\tY.M.D\th:m" or, where the
// times differ by design, "path\tsize\t*": the entries, and the parent directories that the
// entries below them create (size 0, the time of the first entry below them) where the archive
// has no entry of its own for them.
std::map<std::string, std::string> ExpectedLines(const std::string& archive,
                                                 const std::vector<RefEntry>& entries) {
  std::map<std::string, std::string> lines;
  for (const RefEntry& e : entries) {
    const std::string path = archive + "\\" + e.name;
    const std::string time = e.utc_time ? "*" : e.time;
    for (size_t slash = path.find('\\', archive.size() + 1); slash < path.size() - 1;
         slash = path.find('\\', slash + 1)) {
      lines.emplace(path.substr(0, slash + 1), "\t0\t" + time);  // kept when already there
    }
    lines[path] = "\t" + e.size + "\t" + time;
  }
  return lines;
}

// The list's lines below the archive in the same form, the seconds dropped.
std::vector<std::string> Comparable(const std::vector<std::string>& lines,
                                    const std::map<std::string, std::string>& expected) {
  std::vector<std::string> out;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string path = lines[i].substr(0, lines[i].find('\t'));
    std::string columns = lines[i].substr(path.size());
    columns.resize(columns.rfind('.'));
    const auto it = expected.find(path);
    if (it != expected.end() && it->second.ends_with("\t*")) {
      columns.resize(columns.find('\t', 1) + 1);
      columns += "*";
    }
    out.push_back(path + columns);
  }
  return out;
}

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* value) {
    const char* old = std::getenv("LC_ALL");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) setenv("LC_ALL", value, 1);
  }
  ~ScopedLocale() {
    if (had_) {
      setenv("LC_ALL", old_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(ZipListerTest, SharedSamplesMatchTheirReferenceListings) {
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << why;
  const std::string ru = "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2";  // upper case
  const std::string ru_lower = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string hyo = "\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88";  // the folder of the JP sample
  const struct {
    const char* sample;
    // The locale whose OEM code page the archive's maker used (nullptr: the tests' own).
    const char* locale;
    // Names where zipinfo cannot show them (8-bit OEM names); empty: zipinfo's names.
    std::map<size_t, std::string> names;
    // The archive has Info-ZIP's UTC time field, whose time zipinfo shows instead of the DOS time
    // the list holds: times are not compared.
    bool utc_field = false;
  } cases[] = {
      {"datadesc_length_at_end.zip", nullptr, {}, true},
      {"datadesc_stored.zip", nullptr, {}, true},
      {"dos_comment_datadesc.zip", nullptr, {}},
      {"jar_cafe.jar", nullptr, {}},
      {"jar_patool.jar", nullptr, {}},
      {"msdos_dirs.zip", nullptr, {}, true},
      {"oem_cp866_names.zip", "ru_RU.UTF-8", {{0, ru}, {1, ru_lower}}, true},
      {"oem_cp932_names.zip",
       "ja_JP.UTF-8",
       {{0, hyo + "\\\xE4\xB8\x80\xE8\xA6\xA7\xE8\xA1\xA8.txt"},
        {1, hyo + "\\\xE6\xBC\xA2\xE5\xAD\x97.txt"}}},
      {"unicode_path_extra.zip",
       nullptr,
       {{1, "File 2 - \xC3\xB6.txt"}, {2, "File 3 - \xC3\xA4.txt"}}},
      {"utf8_flag_jp.zip", nullptr, {}, true},
      {"utf8_flag_ru.zip", nullptr, {}, true},
      {"win_oem_names_dirs.zip", "ru_RU.UTF-8", {{5, "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"}}},
      {"zip64_eocd64.zip", nullptr, {}},
      {"zip64_streamed_a.zip", nullptr, {}},
      {"zip64_streamed_b.zip", nullptr, {}},
      {"zip_sfx.exe", nullptr, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
#ifdef _WIN32
    // Windows takes the OEM code page from the system, not from the locale.
    if (c.locale != nullptr) continue;
#endif
    // Linked under a name the kind table lists (the self-extracting sample ends in .exe).
    std::string name = c.sample;
    if (name.ends_with(".exe")) name.replace(name.size() - 4, 4, ".zip");
    std::remove(Path(name).c_str());
    ASSERT_TRUE(LinkFile(samples + "/zip/" + c.sample, Path(name)));
    std::vector<RefEntry> entries =
        ZipinfoEntries(ReadFile(samples + "/zip/" + c.sample + ".ref.txt"));
    ASSERT_FALSE(entries.empty());
    for (const auto& [index, given] : c.names) entries.at(index).name = given;
    for (RefEntry& e : entries) {
      e.utc_time = c.utc_field;
      e.name = Ansi(e.name);
    }
    const std::map<std::string, std::string> expected_lines = ExpectedLines(name, entries);
    std::vector<std::string> expected;
    for (const auto& [path, columns] : expected_lines) expected.push_back(path + columns);
    ScopedLocale locale(c.locale);
    EXPECT_EQ(Comparable(Pack(name), expected_lines), expected);
  }
}

}  // namespace
}  // namespace lumatree::testing
