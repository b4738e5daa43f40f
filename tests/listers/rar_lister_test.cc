// The RAR lister through PackFiles: RAR 1.5 to 4 and RAR 5 archives and volume sets built byte by
// byte (no tool here makes RAR archives), damage and truncation, the shared samples (RAR 1.5 to 5,
// solid, comments, Unicode, OEM and Unix names, volumes, self-extracting, links) against their
// reference listings, and libarchive's own RAR samples against 7-Zip's listings.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builders.h"
#include "lister_test_util.h"
#include "listers/listers.h"
#include "listers/rar_kit.h"
#include "listfile/list_tree.h"
#include "lumatree/packer_api.h"
#include "platform/dos_time.h"

namespace lumatree::testing {
namespace {

using namespace builders::rar;
namespace rar5 = builders::rar5;

int ListFromMemory(const std::string& bytes) {
  ModuleState state;
  state.ActiveTree = std::make_unique<ListTree>();
  io::MemorySource source(io::AsBytes(bytes));
  return ListRarSource(state, source, "t.rar", {});
}

class RarListerTest : public ListerTest {
 protected:
  std::vector<std::string> PackRar(const std::string& name, const std::string& bytes) {
    WriteFile(Path(name), bytes);
    SetTime(name, kMtime);
    return Pack(name);
  }
};

TEST_F(RarListerTest, BuiltArchives) {
  // "при.txt": the OEM name "???.txt" with RAR's compact Unicode form: high byte 0x04, opcodes
  // 1, 1, 1 (low byte + high byte) and 3 (copy 2 + 2 OEM bytes: ".txt").
  const std::string unicode_name = std::string("???.txt\0", 8) + "\x04\x57\x3F\x40\x38\x02";
  const std::string ru = "\xD0\xBF\xD1\x80\xD0\xB8.txt";
  const struct {
    const char* what;
    std::vector<std::string> blocks;
    int result;
    std::vector<std::string> lines;  // below the archive's own line
  } cases[] = {
      {"a directory without a trailing separator, and files in it and at the top",
       {FileBlock({.name = "dir", .attributes = 0x10}),
        FileBlock({.name = "dir\\a.txt", .data = "alpha"}),
        FileBlock({.name = "b.txt", .data = "bee"})},
       3,
       {Line("t.rar\\b.txt", 3), Line("t.rar\\dir\\", 0), Line("t.rar\\dir\\a.txt", 5)}},
      {"a Unix directory is told by its mode; a Unix file mode with bit 0x10 is no directory",
       {FileBlock({.name = "udir", .attributes = 040755, .host = kHostUnix}),
        FileBlock({.name = "udir/f", .data = "x", .attributes = 0100664, .host = kHostUnix}),
        FileBlock({.name = "flagged", .flags = 0xE0})},
       3,
       {Line("t.rar\\flagged\\", 0), Line("t.rar\\udir\\", 0), Line("t.rar\\udir\\f", 1)}},
      {"OEM names, Unicode names in RAR's encoding and in UTF-8, UTF-8 names from Unix",
       {FileBlock({.name = "\x81"
                           "ber",
                   .host = kHostDos}),
        FileBlock({.name = unicode_name, .flags = 0x200}),
        FileBlock({.name = "\xC3\xA9t\xC3\xA9", .flags = 0x200}),
        FileBlock({.name = "\xC3\xA0 unix", .host = kHostUnix})},
       4,
       {Line("t.rar\\" + ru, 0), Line("t.rar\\\xC3\xA0 unix", 0),
        Line("t.rar\\\xC3\xA9t\xC3\xA9", 0),
        Line("t.rar\\\xC3\xBC"
             "ber",
             0)}},
      {"8-bit names from Unix and BeOS that are not UTF-8 are the host locale's text, not OEM",
       {FileBlock({.name = "caf\xE9", .host = kHostUnix}),
        FileBlock({.name = "na\xEFve", .host = kHostBeOs}),
        // A Unicode form that decodes to nothing leaves the plain name, read the same way.
        FileBlock({.name = std::string("r\xE9sum\xE9\0", 7), .host = kHostUnix, .flags = 0x200}),
        // The same byte from DOS: theta in code page 437.
        FileBlock({.name = "caf\xE9.dos", .host = kHostDos})},
       4,
       {Line("t.rar\\caf\xC3\xA9", 0), Line("t.rar\\caf\xCE\x98.dos", 0),
        Line("t.rar\\na\xC3\xAFve", 0), Line("t.rar\\r\xC3\xA9sum\xC3\xA9", 0)}},
      {"the DOS time as stored, sizes past 4 GiB, a bad header CRC",
       {FileBlock({.name = "old", .dos_time = PackDosTime(1999, 12, 31, 23, 59, 58)}),
        FileBlock({.name = "big", .data = "12", .high_unpacked = 2}),
        FileBlock({.name = "crc", .data = "c", .bad_crc = true})},
       3,
       {"t.rar\\big\t8589934594\t" + std::string(kMtimeColumns), Line("t.rar\\crc", 1),
        "t.rar\\old\t0\t1999.12.31\t23:59.58"}},
      {"service blocks and old-style sub-blocks are passed over by their header and data sizes",
       {ServiceBlock(0x7A, "CMT data"), FileBlock({.name = "one"}), ServiceBlock(0x78, "rr"),
        FileBlock({.name = "two"}),
        // A Mac OS sub-block with data after it (which is no header), and a Unix owner
        // sub-block whose names lie inside the header.
        OldSubBlock(0x0102, "TEXTttxt", std::string(40, '\xEE')), FileBlock({.name = "three"}),
        OldSubBlock(0x0101, std::string("\x03\0\x05\0", 4) + "annstaff"),
        FileBlock({.name = "four"})},
       4,
       {Line("t.rar\\four", 0), Line("t.rar\\one", 0), Line("t.rar\\three", 0),
        Line("t.rar\\two", 0)}},
      {"no file headers", {ServiceBlock(0x7A, "CMT")}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = Rar(c.blocks);
    // An archive that lists nothing is written as a file line.
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(Ansi(line));
    expected.push_back(c.result == 0 ? Line("t.rar", bytes.size())
                                     : ArchiveLine("t.rar", bytes.size()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(PackRar("t.rar", bytes), expected);
    EXPECT_EQ(ListFromMemory(bytes), c.result);
  }
}

TEST_F(RarListerTest, EncryptedHeadersAndOtherFormatsListNothing) {
  const std::string file = FileBlock({.name = "secret"});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"encrypted headers", Rar({file}, 0x0080)},
      {"RAR 1.4", "RE~^" + std::string(40, '\0')},
      {"no main header after the marker", kMarker + file},
      {"an archive that starts past the first 4 MiB", std::string(4 << 20, 'x') + Rar({file})},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ListFromMemory(c.bytes), 0);
  }
}

TEST_F(RarListerTest, SelfExtractingArchivesBehindAStub) {
  // The stub holds both markers as strings of its own, without a main header after them.
  const auto stub = [](size_t size) {
    std::string bytes = "MZ" + std::string(3000, '\x90') + kMarker + "stub code" + rar5::kMarker;
    bytes.resize(size, '\xCC');
    return bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"RAR 4, past the first scan chunk",
       stub(70000) + Rar({FileBlock({.name = "inside.txt", .data = "in"})})},
      {"RAR 5, about 310 KB in, where RAR's own Windows stubs end",
       stub(310 * 1024 + 5) + rar5::Rar5({rar5::File({.name = "inside.txt", .data = "in"})})},
      {"RAR 5, just within the first 4 MiB",
       stub((4 << 20) - 100) + rar5::Rar5({rar5::File({.name = "inside.txt", .data = "in"})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = PackRar("sfx.rar", c.bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], Line("sfx.rar\\inside.txt", 2));
  }
}

TEST_F(RarListerTest, Rar5HardLinksListTheSizeOfTheFileTheyExtractTo) {
  using rar5::File;
  const std::string bytes = rar5::Rar5({
      File({.name = "dir/data.bin", .data = "twelve bytes"}),
      File({.name = "link",
            .unpacked = 12,
            .redirection = rar5::kHardLink,
            .target = "dir/data.bin"}),
      File({.name = "dir/\xC3\xA9.txt", .data = "e"}),
      File({.name = "dir/link to \xC3\xA9",
            .unpacked = 1,
            .host = rar5::kHostUnix,
            .redirection = rar5::kHardLink,
            .target = "dir/\xC3\xA9.txt"}),
      // The target is not in the archive: the size libarchive gives a link, 0.
      File({.name = "dangling", .unpacked = 7, .redirection = rar5::kHardLink, .target = "gone"}),
  });
  std::vector<std::string> expected = {ArchiveLine("t.rar", bytes.size()),
                                       Line("t.rar\\dangling", 0),
                                       Line("t.rar\\dir\\", 0),
                                       Line("t.rar\\dir\\data.bin", 12),
                                       Line(Ansi("t.rar\\dir\\\xC3\xA9.txt"), 1),
                                       Line(Ansi("t.rar\\dir\\link to \xC3\xA9"), 1),
                                       Line("t.rar\\link", 12)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(PackRar("t.rar", bytes), expected);
}

TEST(RarNextVolumeNameTest, AsRarNamesVolumes) {
  const struct {
    const char* name;
    bool old_numbering;
    const char* next;
  } cases[] = {
      {"t.part1.rar", false, "t.part2.rar"},
      {"t.part01.rar", false, "t.part02.rar"},
      {"t.part09.rar", false, "t.part10.rar"},
      {"t.part9.rar", false, "t.part10.rar"},
      {"t.part099.rar", false, "t.part100.rar"},
      {"t.part999.rar", false, "t.part1000.rar"},
      {"backup 2024.part1.rar", false, "backup 2024.part2.rar"},  // the last number counts
      {"T.PART1.RAR", false, "T.PART2.RAR"},
      {"t.part1.exe", false, "t.part2.rar"},  // a self-extracting first volume
      {"t.rar", false, ""},                   // no number to count
      {"t.rar", true, "t.r00"},
      {"T.RAR", true, "T.R00"},
      {"t.exe", true, "t.r00"},
      {"t.r00", true, "t.r01"},
      {"t.r09", true, "t.r10"},
      {"t.r99", true, "t.s00"},
      {"t.z99", true, ""},
      {"t", true, "t.r00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.old_numbering ? " (old numbering)" : ""));
    EXPECT_EQ(listers::RarNextVolumeName(c.name, c.old_numbering), c.next);
  }
}

TEST_F(RarListerTest, VolumeSetsAreFollowedFromTheVolumeGiven) {
  // Every set: a file, a file in three parts (its header repeated with the continuation flags and
  // the whole size), then a file and a directory. The volumes beside each other in the folder.
  const auto rar4_set = [](uint16_t naming) {
    return std::vector<std::string>{
        Volume(
            {FileBlock({.name = "a.txt", .data = "alpha"}),
             FileBlock({.name = "big.bin", .data = "AAAA", .flags = kSplitAfter, .unpacked = 12})},
            naming | kMainFirstVolume, false),
        Volume({FileBlock({.name = "big.bin",
                           .data = "BBBB",
                           .flags = kSplitBefore | kSplitAfter,
                           .unpacked = 12})},
               naming, false),
        Volume(
            {FileBlock({.name = "big.bin", .data = "CCCC", .flags = kSplitBefore, .unpacked = 12}),
             FileBlock({.name = "c.txt", .data = "c"}),
             FileBlock({.name = "dir", .attributes = 0x10})},
            naming, true)};
  };
  const std::vector<std::string> parts = rar4_set(kMainNewNumbering);
  const std::vector<std::string> old = rar4_set(0);
  const std::vector<std::string> v5 = {
      rar5::Volume(
          0,
          {rar5::File({.name = "a.txt", .data = "alpha"}),
           rar5::File(
               {.name = "big.bin", .data = "AAAA", .unpacked = 12, .flags = rar5::kSplitAfter})},
          false),
      rar5::Volume(1,
                   {rar5::File({.name = "big.bin",
                                .data = "BBBB",
                                .unpacked = 12,
                                .flags = rar5::kSplitBefore | rar5::kSplitAfter})},
                   false),
      rar5::Volume(
          2,
          {rar5::File(
               {.name = "big.bin", .data = "CCCC", .unpacked = 12, .flags = rar5::kSplitBefore}),
           rar5::File({.name = "c.txt", .data = "c"}),
           rar5::File({.name = "dir", .directory = true})},
          true)};
  // A second volume that reads as far as its first file, and a second volume that says it is
  // the last of the set.
  const std::string damaged = kMarker + MainBlock(kMainVolume | kMainNewNumbering) +
                              FileBlock({.name = "b.txt", .data = "b"}) +
                              std::string("\0\0\x74\0\0\x03\0", 7);
  const std::string ends_set =
      Volume({FileBlock({.name = "b.txt", .data = "b"})}, kMainNewNumbering, true);

  using Entries = std::vector<std::pair<std::string, uint64_t>>;
  const Entries all = {{"a.txt", 5}, {"big.bin", 12}, {"c.txt", 1}, {"dir\\", 0}};
  const Entries first = {{"a.txt", 5}, {"big.bin", 12}};
  const Entries from_second = {{"c.txt", 1}, {"dir\\", 0}};
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    Entries entries;  // of the first file named
  } cases[] = {
      {"RAR 1.5-4, named .partN.rar",
       {{"t.part1.rar", parts[0]}, {"t.part2.rar", parts[1]}, {"t.part3.rar", parts[2]}},
       all},
      {"RAR 1.5-4, named .rar, .r00, .r01",
       {{"t.rar", old[0]}, {"t.r00", old[1]}, {"t.r01", old[2]}},
       all},
      {"the volume number keeps its width",
       {{"t.part08.rar", parts[0]}, {"t.part09.rar", parts[1]}, {"t.part10.rar", parts[2]}},
       all},
      {"a later volume: its own files and the next ones', none continued from before",
       {{"t.part2.rar", parts[1]}, {"t.part3.rar", parts[2]}, {"t.part1.rar", parts[0]}},
       from_second},
      {"a missing volume ends the set",
       {{"t.part1.rar", parts[0]}, {"t.part3.rar", parts[2]}},
       first},
      {"the first volume of a set does not pass for the next one",
       {{"t.part1.rar", parts[0]}, {"t.part2.rar", parts[0]}, {"t.part3.rar", parts[2]}},
       first},
      {"a volume that says it is the last ends the set",
       {{"t.part1.rar", Volume({FileBlock({.name = "a.txt", .data = "alpha"})},
                               kMainNewNumbering | kMainFirstVolume, false)},
        {"t.part2.rar", ends_set},
        {"t.part3.rar", parts[2]}},
       {{"a.txt", 5}, {"b.txt", 1}}},
      {"a damaged volume lists what it can, and the set goes on",
       {{"t.part1.rar", parts[0]}, {"t.part2.rar", damaged}, {"t.part3.rar", parts[2]}},
       {{"a.txt", 5}, {"b.txt", 1}, {"big.bin", 12}, {"c.txt", 1}, {"dir\\", 0}}},
      {"RAR 5", {{"t.part1.rar", v5[0]}, {"t.part2.rar", v5[1]}, {"t.part3.rar", v5[2]}}, all},
      {"RAR 5, a later volume",
       {{"t.part2.rar", v5[1]}, {"t.part3.rar", v5[2]}, {"t.part1.rar", v5[0]}},
       from_second},
      {"RAR 5, a volume with another number than the next is not followed",
       {{"t.part1.rar", v5[0]}, {"t.part2.rar", v5[2]}},
       first},
      {"RAR 5, a missing volume ends the set",
       {{"t.part1.rar", v5[0]}, {"t.part3.rar", v5[2]}},
       first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : c.files) {
      WriteFile(Path(name), bytes);
      SetTime(name, kMtime);
    }
    const std::string& listed = c.files[0].first;
    std::vector<std::string> expected = {ArchiveLine(listed, c.files[0].second.size())};
    for (const auto& [name, size] : c.entries) expected.push_back(Line(listed + "\\" + name, size));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pack(listed), expected);
    for (const auto& [name, bytes] : c.files) std::remove(Path(name).c_str());
  }
}

TEST_F(RarListerTest, AnEndlessSetEnds) {
  // Every name opens one more volume that passes for the next, with one file: RAR 1.5-4 volumes
  // that are not the first of their set, and RAR 5 volumes numbered one up each time. RAR 1.5-4
  // numbers at most 65536 volumes; the walk follows no more.
  const std::string rar4 =
      Volume({FileBlock({.name = "f", .data = "x"})}, kMainNewNumbering, false);
  const auto rar5_volume = [](uint64_t number) {
    return rar5::Volume(number, {rar5::File({.name = "f", .data = "x"})}, false);
  };
  const struct {
    const char* what;
    std::function<std::string(uint64_t number)> volume;
  } cases[] = {
      {"RAR 1.5-4", [&rar4](uint64_t) { return rar4; }},
      {"RAR 5", rar5_volume},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleState state;
    state.ActiveTree = std::make_unique<ListTree>();
    io::StringSource first(c.volume(0));
    uint64_t opened = 0;
    const int listed =
        ListRarSource(state, first, "t.part1.rar",
                      [&](std::string_view) -> std::unique_ptr<io::RandomAccessSource> {
                        return std::make_unique<io::StringSource>(c.volume(++opened));
                      });
    EXPECT_EQ(opened, 65535u);
    EXPECT_EQ(listed, 65536);
  }
}

// ---------------------------------------------------------------------------------------------
// Shared samples

struct LsarEntry {
  std::string name;  // in the list's form
  uint64_t size;
  std::string date;    // "2011.8.18" (no leading zeros)
  std::string minute;  // "12:11"
};

// The entries of the "lsar -l" listing in a reference file.
std::vector<LsarEntry> LsarEntries(const std::string& ref) {
  std::vector<LsarEntry> out;
  const size_t start = ref.find("### $ lsar -l");
  if (start == std::string::npos) return out;
  std::istringstream in(ref.substr(start));
  // A row: index, flags, size, ratio, mode, date and time (dashes when none), name.
  const std::regex row(
      R"(^\s+\d+\.\s+(\S+)\s+(\d+|-+)\s+\S+\s+\S+\s+(?:(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d)|-{16})  (.*)$)");
  std::string line;
  while (std::getline(in, line) && !line.starts_with("### exit")) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::string name = m[8];
    const size_t arrow = name.find(" -> ");  // a link shows its target
    if (m[1].str().find('L') != std::string::npos && arrow != std::string::npos) name.resize(arrow);
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    LsarEntry entry{name, m[2].str()[0] == '-' ? 0 : std::stoull(m[2]), "-", "-"};
    if (m[3].matched) {
      entry.date = std::to_string(std::stoi(m[3])) + "." + std::to_string(std::stoi(m[4])) + "." +
                   std::to_string(std::stoi(m[5]));
      entry.minute = std::to_string(std::stoi(m[6])) + ":" + std::to_string(std::stoi(m[7]));
    }
    out.push_back(entry);
  }
  return out;
}

// "full path\tsize\tdate\thh:mm" of our lines, seconds dropped.
std::vector<std::string> WithoutSeconds(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(line.substr(0, line.rfind('.')));
  return out;
}

// The test archives of libarchive's sources, where scripts/compare-with-libarchive-samples fetches
// them (build/refsrc/libarchive-*), or in the folder LUMATREE_LIBARCHIVE_TESTS names.
std::string LibarchiveSamplesFolder() {
  if (const char* folder = std::getenv("LUMATREE_LIBARCHIVE_TESTS")) return folder;
  const std::filesystem::path cache = std::filesystem::path(LUMATREE_SOURCE_DIR) / "build/refsrc";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(cache, error)) {
    if (entry.path().filename().string().starts_with("libarchive-")) {
      return (entry.path() / "libarchive/test").string();
    }
  }
  return (cache / "libarchive-*/libarchive/test").string();
}

// libarchive's own test archives (uuencoded there, decoded into the test's folder), against 7-Zip's
// listings of them: a self-extracting RAR 5 archive whose archive starts 310 KB in, a RAR 5 hard
// link, and volume sets: RAR 3 named .part0001.rar, RAR 3 in ten volumes (.part09.rar to
// .part10.rar) and in six, RAR 5 in eight, and a solid RAR 5 set. Directories are left out of the
// comparison: the list adds the parents of every file.
TEST_F(RarListerTest, LibarchiveSamplesMatchSevenZipsListings) {
  const std::string samples = LibarchiveSamplesFolder();
  if (!std::filesystem::is_directory(samples)) {
    GTEST_SKIP() << "libarchive's test archives are not in " << samples
                 << " (scripts/compare-with-libarchive-samples fetches them there;"
                    " LUMATREE_LIBARCHIVE_TESTS names another folder)";
  }
  LUMATREE_REQUIRE_TOOL("uudecode", "sharutils");
  const auto parts = [](const std::string& stem, int count, int width) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 1; i <= count; ++i) {
      std::string number = std::to_string(i);
      number.insert(0, static_cast<size_t>(std::max(0, width - static_cast<int>(number.size()))),
                    '0');
      const std::string name = stem + ".part" + number + ".rar";
      out.emplace_back(name + ".uu", name);
    }
    return out;
  };
  const std::string bin = "home\\antek\\temp\\build\\unrar5\\libarchive\\bin\\";
  const struct {
    std::vector<std::pair<std::string, std::string>> files;  // .uu, and the name decoded to
    std::vector<std::string> entries;                        // "name\tsize", files only
  } cases[] = {
      {{{"test_read_format_rar5_sfx.exe.uu", "sfx.rar"}}, {"test.txt.txt\t3"}},
      {{{"test_read_format_rar5_hardlink.rar.uu", "hardlink.rar"}},
       {"file.txt\t5", "hardlink.txt\t5"}},
      {parts("test_read_format_rar_multivolume", 4, 4),
       {"LibarchiveAddingTest.html\t20111", "ppmd_lzss_conversion_test.txt\t241647978",
        "testdir\\LibarchiveAddingTest.html\t20111", "testdir\\test.txt\t20", "testlink\t25"}},
      {parts("test_rar_multivolume_uncompressed_files", 10, 2),
       {"LibarchiveAddingTest.html\t20111", "LibarchiveAddingTest2.html\t20111",
        "testdir\\LibarchiveAddingTest.html\t20111", "testdir\\LibarchiveAddingTest2.html\t20111",
        "testdir\\testsubdir\\LibarchiveAddingTest.html\t20111",
        "testdir\\testsubdir\\LibarchiveAddingTest2.html\t20111", "testdir\\testsymlink5\t36",
        "testdir\\testsymlink6\t37", "testsymlink\t33", "testsymlink2\t34", "testsymlink3\t44",
        "testsymlink4\t45"}},
      {parts("test_rar_multivolume_multiple_files", 6, 1),
       {"LibarchiveAddingTest.html\t20111", "LibarchiveAddingTest2.html\t20111"}},
      {parts("test_read_format_rar5_multiarchive", 8, 2),
       {bin + "bsdcat_test\t144608", bin + "bsdtar_test\t365672"}},
      {parts("test_read_format_rar5_multiarchive_solid", 4, 2),
       {"cebula.txt\t814", "elf-Linux-ARMv7-ls\t90808", "test.bin\t1200", "test1.bin\t4096",
        "test2.bin\t4096", "test3.bin\t4096", "test4.bin\t4096", "test5.bin\t4096",
        "test6.bin\t4096"}},
  };
  for (const auto& c : cases) {
    const std::string& listed = c.files[0].second;
    SCOPED_TRACE(listed);
    for (const auto& [uu, name] : c.files) {
      ASSERT_TRUE(Shell(dir_.path(),
                        "uudecode -o " + ShellQuote(name) + " " + ShellQuote(samples + "/" + uu)));
    }
    std::vector<std::string> files;
    for (const std::string& line : Pack(listed)) {
      const std::string name = line.substr(0, line.find('\t'));
      if (name.back() == '\\') continue;  // the archive's own line and the directories
      // "listed\\name\tsize\tdate\ttime" to "name\tsize".
      const size_t size_end = line.find('\t', name.size() + 1);
      files.push_back(line.substr(listed.size() + 1, size_end - listed.size() - 1));
    }
    std::vector<std::string> expected = c.entries;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    for (const auto& [uu, name] : c.files) std::remove(Path(name).c_str());
  }
}

TEST_F(RarListerTest, SharedSamplesMatchTheirReferenceListings) {
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << why;
  const struct {
    const char* sample;
    // Names where our reading differs from lsar's guess; by entry index.
    std::vector<std::pair<size_t, std::string>> names = {};
    // Times where lsar makes something else of an invalid DOS time: "date\thh:mm" by entry index.
    std::vector<std::pair<size_t, std::string>> times = {};
    // Sizes where libarchive differs from lsar; by entry index.
    std::vector<std::pair<size_t, uint64_t>> sizes = {};
    bool dates = true;  // RAR 5 stores UTC: its local time depends on the zone the listing had
    const char* listed = nullptr;  // the sample listed, when not the one whose listing is used
    // A volume of a set: the volumes after it, put beside it under their own names. lsar lists a
    // whole set from any of its volumes; we list from the one given on, without the files
    // continued from before it: by index, those of lsar's entries we list.
    std::vector<const char*> next_volumes = {};
    std::optional<std::vector<size_t>> only = std::nullopt;
  } cases[] = {
      {"rar/rar15_dos_boat.rar"},
      {"rar/rar15_dos_comments.rar"},
      {"rar/rar15_dos_comment_locked.rar"},
      {"rar/rar15_win_dirs.rar"},
      {"rar/rar20_dos_comments.rar"},
      // Old-style sub-blocks before each file. The DOS time word is 0, which lsar shows as
      // 1979-12-31.
      {"rar/rar20_mac_subblock.rar", {}, {{0, "1980.0.0\t0:0"}, {1, "1980.0.0\t0:0"}}},
      {"rar/rar20_unix_oldsubblock_rr.rar"},
      {"rar/rar20_win_dirs_unicode.rar"},
      // An 8-bit name from Unix that is not UTF-8 ("caf\xE9.txt"): Latin text, not OEM.
      {"rar/rar3_ansi_name_latin1.rar"},
      {"rar/rar3_comment_plain.rar"},
      {"rar/rar3_dos_av.rar"},
      {"rar/rar3_dos_rr.rar"},
      {"rar/rar3_dos_sfx.exe"},
      {"rar/rar3_solid.rar"},
      {"rar/rar3_unix_8bit_utf8name.rar"},
      {"rar/rar3_unix_subdirs_unicode.rar"},
      {"rar/rar4_exttime.rar"},
      {"rar/rar4_newsub_cmt.rar"},
      {"rar/rar4_unicode_cp932.rar"},
      {"rar/rar4_windows_dirs.rar"},
      {"rar/rar_bad_header_crc.rar"},
      {"rar/rar_noeof.rar"},
      {"rar/rar_sfx_win.exe"},
      // lsar cannot read this one (its stub is zeros); it holds the archive of rar5_comment_crc.
      {.sample = "rar5/rar5_comment_crc.rar", .dates = false, .listed = "rar5/rar5_sfx_elf.sfx"},
      {.sample = "rar5/rar5_comment_crc.rar", .dates = false},
      {.sample = "rar5/rar5_solid.rar", .dates = false},
      {.sample = "rar5/rar5_subdirs.rar", .dates = false},
      // Hard links (in rar5_unicode, the second entry).
      {.sample = "rar5/rar5_hlink.rar", .dates = false},
      {.sample = "rar5/rar5_unicode.rar", .dates = false},
      {.sample = "rar5/rar5_win32.rar", .dates = false},
      // Volume sets, from the first volume and from a later one.
      {.sample = "rar/rar4_multi.part01.rar",
       .next_volumes = {"rar4_multi.part02.rar", "rar4_multi.part03.rar", "rar4_multi.part04.rar",
                        "rar4_multi.part05.rar", "rar4_multi.part06.rar", "rar4_multi.part07.rar"}},
      {.sample = "rar/rar4_multi.part03.rar",
       .next_volumes = {"rar4_multi.part04.rar", "rar4_multi.part05.rar", "rar4_multi.part06.rar",
                        "rar4_multi.part07.rar"},
       .only = {{2, 3, 4}}},
      {.sample = "rar/rar20_oldvol.rar",
       .next_volumes = {"rar20_oldvol.r00", "rar20_oldvol.r01", "rar20_oldvol.r02",
                        "rar20_oldvol.r03", "rar20_oldvol.r04", "rar20_oldvol.r05"}},
      {.sample = "rar/rar4_unix_vol.part1.rar",
       .next_volumes = {"rar4_unix_vol.part2.rar", "rar4_unix_vol.part3.rar"}},
      // Its one file continues from the first volume.
      {.sample = "rar/rar4_unix_vol.part2.rar",
       .next_volumes = {"rar4_unix_vol.part3.rar"},
       .only = std::vector<size_t>{}},
      {.sample = "rar5/rar5_multi.part01.rar",
       .dates = false,
       .next_volumes = {"rar5_multi.part02.rar", "rar5_multi.part03.rar", "rar5_multi.part04.rar",
                        "rar5_multi.part05.rar", "rar5_multi.part06.rar"}},
      {.sample = "rar5/rar5_multi.part03.rar",
       .dates = false,
       .next_volumes = {"rar5_multi.part04.rar", "rar5_multi.part05.rar", "rar5_multi.part06.rar"},
       .only = {{2, 3, 4, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    std::vector<LsarEntry> entries = LsarEntries(ReadFile(samples + "/" + c.sample + ".ref.txt"));
    ASSERT_FALSE(entries.empty());
    for (const auto& [index, name] : c.names) entries[index].name = name;
    for (const auto& [index, time] : c.times) {
      entries[index].date = time.substr(0, time.find('\t'));
      entries[index].minute = time.substr(time.find('\t') + 1);
    }
    for (const auto& [index, size] : c.sizes) entries[index].size = size;
    if (c.only) {
      std::vector<LsarEntry> kept;
      for (const size_t index : *c.only) kept.push_back(entries[index]);
      entries = kept;
    }
    // A sample of its own is listed as s.rar (so that the self-extracting ones count as RAR); the
    // volumes of a set keep their names, from which the next ones' are made.
    const std::string listed = samples + "/" + (c.listed != nullptr ? c.listed : c.sample);
    const std::string folder = listed.substr(0, listed.rfind('/') + 1);
    const std::string name = c.next_volumes.empty() ? "s.rar" : listed.substr(folder.size());
    std::vector<std::string> links = {name};
    ASSERT_TRUE(LinkFile(listed, Path(name)));
    for (const char* volume : c.next_volumes) {
      links.push_back(volume);
      ASSERT_TRUE(LinkFile(folder + volume, Path(volume)));
    }
    std::vector<std::string> expected;
    for (const LsarEntry& e : entries) {
      std::string path = Ansi(name + "\\" + e.name);
      expected.push_back(path + "\t" + std::to_string(e.size) + "\t" + e.date + "\t" + e.minute);
    }
    std::vector<std::string> lines = Pack(name);
    for (const std::string& link : links) std::remove(Path(link).c_str());
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the archive's own line (a file line when nothing was listed)
    if (c.dates) {
      lines = WithoutSeconds(lines);
    } else {
      const auto name_and_size = [](const std::string& line) {
        return line.substr(0, line.find('\t', line.find('\t') + 1));
      };
      for (std::string& line : lines) line = name_and_size(line);
      for (std::string& line : expected) line = name_and_size(line);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
}  // namespace lumatree::testing
