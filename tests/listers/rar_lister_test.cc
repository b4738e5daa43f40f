// The RAR lister through PackFiles: RAR 1.5 to 4 archives built byte by byte (no tool here makes
// RAR archives), damage and truncation, and the shared samples (RAR 1.5 to 5, solid, comments,
// Unicode and OEM names, volumes, self-extracting) against their reference listings.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lister_test_util.h"
#include "listers/listers.h"
#include "listers/rar_kit.h"
#include "listfile/list_tree.h"
#include "lumatree/packer_api.h"
#include "platform/dos_time.h"

namespace lumatree::testing {
namespace {

const uint32_t kDosTime = PackDosTime(2013, 9, 18, 22, 49, 16);
constexpr uint8_t kHostDos = 0, kHostWin32 = 2, kHostUnix = 3;

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// ---------------------------------------------------------------------------------------------
// A byte-level RAR 1.5-4 writer.

// A block: the 7-byte base (CRC over everything after the CRC field), then body.
std::string Block(uint8_t type, uint16_t flags, const std::string& body, bool bad_crc = false) {
  std::string header(1, static_cast<char>(type));
  Put16(header, flags);
  Put16(header, static_cast<uint16_t>(7 + body.size()));
  header += body;
  uint16_t crc = static_cast<uint16_t>(
      crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())));
  if (bad_crc) crc ^= 0x5A5A;
  std::string out;
  Put16(out, crc);
  return out + header;
}

struct RarFile {
  std::string name{};  // the stored name field
  std::string data{};
  uint32_t attributes = 0x20;
  uint8_t host = kHostWin32;
  uint16_t flags = 0;
  uint32_t high_unpacked = 0;  // written with flag 0x100
  bool bad_crc = false;
  uint32_t dos_time = kDosTime;
};

std::string FileBlock(const RarFile& f) {
  std::string body;
  Put32(body, static_cast<uint32_t>(f.data.size()));  // PACK_SIZE (stored)
  Put32(body, static_cast<uint32_t>(f.data.size()));  // UNP_SIZE
  body += static_cast<char>(f.host);
  Put32(body, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data.data()),
                                          static_cast<uInt>(f.data.size()))));
  Put32(body, f.dos_time);
  body += static_cast<char>(29);    // UNP_VER
  body += static_cast<char>(0x30);  // METHOD: stored
  Put16(body, static_cast<uint16_t>(f.name.size()));
  Put32(body, f.attributes);
  uint16_t flags = static_cast<uint16_t>(0x8000 | f.flags);
  if (f.high_unpacked != 0) {
    flags |= 0x100;
    Put32(body, 0);
    Put32(body, f.high_unpacked);
  }
  body += f.name;
  return Block(0x74, flags, body, f.bad_crc) + f.data;
}

const std::string kMarker("Rar!\x1A\x07\x00", 7);

std::string MainBlock(uint16_t flags = 0) {
  return Block(0x73, flags, std::string(6, '\0'));
}
std::string EndBlock() {
  return Block(0x7B, 0x4000, "");
}

// An archive: marker, main header, the blocks given, end of archive.
std::string Rar(const std::vector<std::string>& blocks, uint16_t main_flags = 0) {
  std::string out = kMarker + MainBlock(main_flags);
  for (const std::string& b : blocks) out += b;
  return out + EndBlock();
}

// A service block with data (RAR 3 NEWSUB, a comment or recovery record, and the like).
std::string ServiceBlock(uint8_t type, const std::string& data) {
  std::string body;
  Put32(body, static_cast<uint32_t>(data.size()));
  body += "service";
  return Block(type, 0x8000, body) + data;
}

int ListFromMemory(const std::string& bytes) {
  ModuleState state;
  state.ActiveTree = std::make_unique<ListTree>();
  io::MemorySource source(io::AsBytes(bytes));
  return ListRarSource(state, source);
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
      {"the DOS time as stored, sizes past 4 GiB, a bad header CRC",
       {FileBlock({.name = "old", .dos_time = PackDosTime(1999, 12, 31, 23, 59, 58)}),
        FileBlock({.name = "big", .data = "12", .high_unpacked = 2}),
        FileBlock({.name = "crc", .data = "c", .bad_crc = true})},
       3,
       {"t.rar\\big\t8589934594\t" + std::string(kMtimeColumns), Line("t.rar\\crc", 1),
        "t.rar\\old\t0\t1999.12.31\t23:59.58"}},
      {"service blocks are passed over with their data; an old-style sub-block ends the walk",
       {ServiceBlock(0x7A, "CMT data"), FileBlock({.name = "one"}), ServiceBlock(0x78, "rr"),
        FileBlock({.name = "two"}), ServiceBlock(0x77, "UO"), FileBlock({.name = "three"})},
       2,
       {Line("t.rar\\one", 0), Line("t.rar\\two", 0)}},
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

TEST_F(RarListerTest, SelfExtractingArchiveBehindAStub) {
  // The stub holds the marker as a string of its own, without a main header after it.
  std::string stub = "MZ" + std::string(3000, '\x90') + kMarker + "stub code";
  stub.resize(70000, '\xCC');  // the archive starts past the first scan chunk
  const std::vector<std::string> lines =
      PackRar("sfx.rar", stub + Rar({FileBlock({.name = "inside.txt", .data = "in"})}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], Line("sfx.rar\\inside.txt", 2));
}

TEST_F(RarListerTest, TruncationAndDamageNeverReadPastTheArchive) {
  const std::string bytes =
      Rar({FileBlock({.name = "dir", .attributes = 0x10}),
           FileBlock({.name = "dir\\a.txt", .data = "alpha"}), ServiceBlock(0x7A, "CMT"),
           FileBlock({.name = std::string("???\0", 4) + "\x04\x55\x3F\x40\x38", .flags = 0x200}),
           FileBlock({.name = "big", .data = "12", .high_unpacked = 1})});
  ASSERT_EQ(ListFromMemory(bytes), 4);
  // Every prefix lists the headers it holds in full, and a header cut off ends the walk.
  int last = 0;
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const int n = ListFromMemory(bytes.substr(0, cut));
    EXPECT_GE(n, last);
    EXPECT_LE(n, 4);
    last = n;
  }
  // Any byte changed: the walk stays within the archive and ends.
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (const unsigned char x : {0x01, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ x);
      const int n = ListFromMemory(damaged);
      EXPECT_GE(n, 0);
      EXPECT_LE(n, 5) << i;
    }
  }
}

TEST_F(RarListerTest, CancelReleasesTheRecordsAndCancelsThePack) {
  WriteFile(Path("three.rar"),
            Rar({FileBlock({.name = "a"}), FileBlock({.name = "b"}), FileBlock({.name = "c"})}));
  cancel_after_entries_ = 1;
  EXPECT_TRUE(Pack("three.rar").empty());
  EXPECT_EQ(result_, kPackerEAborted);
  EXPECT_EQ(entries_reported_, 2);
  EXPECT_FALSE(FileExists(Path("list.lst")));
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

TEST_F(RarListerTest, SharedSamplesMatchTheirReferenceListings) {
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << why;
  const struct {
    const char* sample;
    // How many of lsar's entries we list, from the first: the walk ends at an old-style sub-block.
    int take = -1;
    // Names where our reading differs from lsar's guess; by entry index.
    std::vector<std::pair<size_t, std::string>> names = {};
    // Sizes where libarchive differs from lsar; by entry index.
    std::vector<std::pair<size_t, uint64_t>> sizes = {};
    bool dates = true;  // RAR 5 stores UTC: its local time depends on the zone the listing had
    const char* listed = nullptr;  // the sample listed, when not the one whose listing is used
  } cases[] = {
      {"rar/rar15_dos_boat.rar"},
      {"rar/rar15_dos_comments.rar"},
      {"rar/rar15_dos_comment_locked.rar"},
      {"rar/rar15_win_dirs.rar"},
      {"rar/rar20_dos_comments.rar"},
      // An old-style sub-block comes first: the walk ends there.
      {"rar/rar20_mac_subblock.rar", 0},
      {"rar/rar20_unix_oldsubblock_rr.rar"},
      {"rar/rar20_win_dirs_unicode.rar"},
      // An 8-bit name from Windows is OEM: 0xE9 is theta in code page 437.
      {"rar/rar3_ansi_name_latin1.rar", -1, {{0, "caf\xCE\x98.txt"}}},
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
      {"rar/rar4_unix_vol.part2.rar"},
      {"rar/rar4_windows_dirs.rar"},
      {"rar/rar_bad_header_crc.rar"},
      {"rar/rar_noeof.rar"},
      {"rar/rar_sfx_win.exe"},
      // lsar cannot read this one (its stub is zeros); it holds the archive of rar5_comment_crc.
      {"rar5/rar5_comment_crc.rar", -1, {}, {}, false, "rar5/rar5_sfx_elf.sfx"},
      {"rar5/rar5_comment_crc.rar", -1, {}, {}, false},
      {"rar5/rar5_solid.rar", -1, {}, {}, false},
      {"rar5/rar5_subdirs.rar", -1, {}, {}, false},
      // libarchive gives a hard link (the second entry) the size 0.
      {"rar5/rar5_unicode.rar", -1, {}, {{1, 0}}, false},
      {"rar5/rar5_win32.rar", -1, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    std::vector<LsarEntry> entries = LsarEntries(ReadFile(samples + "/" + c.sample + ".ref.txt"));
    ASSERT_FALSE(entries.empty());
    if (c.take >= 0) entries.resize(static_cast<size_t>(c.take));
    for (const auto& [index, name] : c.names) entries[index].name = name;
    for (const auto& [index, size] : c.sizes) entries[index].size = size;
    std::remove(Path("s.rar").c_str());
    const std::string listed = samples + "/" + (c.listed != nullptr ? c.listed : c.sample);
    ASSERT_TRUE(LinkFile(listed, Path("s.rar")));
    std::vector<std::string> expected;
    for (const LsarEntry& e : entries) {
      std::string name = Ansi("s.rar\\" + e.name);
      expected.push_back(name + "\t" + std::to_string(e.size) + "\t" + e.date + "\t" + e.minute);
    }
    std::vector<std::string> lines = Pack("s.rar");
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the archive's own line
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

  // Each volume of a set is listed by itself (lsar follows the set, so its listing does not say).
  std::remove(Path("s.rar").c_str());
  ASSERT_TRUE(LinkFile(samples + "/rar/rar4_multi.part01.rar", Path("s.rar")));
  std::vector<std::string> lines = WithoutSeconds(Pack("s.rar"));
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());  // the archive's own line
  EXPECT_EQ(lines, (std::vector<std::string>{"s.rar\\exe\\\t0\t2022.4.19\t17:31",
                                             "s.rar\\exe\\test.exe\t45056\t2022.4.19\t17:31"}));
}

}  // namespace
}  // namespace lumatree::testing
