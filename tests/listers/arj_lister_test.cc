// The ARJ lister through PackFiles: archives made by arj (directories, volumes, comments, UNIX
// times), headers built byte by byte (volume labels, the basic header size limit, names cut by the
// end of the file, damage), truncation, and the shared samples against their reference listings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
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

using namespace builders::arj;

int ListFromMemory(const std::string& bytes) {
  ModuleState state;
  state.ActiveTree = std::make_unique<ListTree>();
  io::MemorySource source(io::AsBytes(bytes));
  return ListArjSource(state, source);
}

class ArjListerTest : public ListerTest {
 protected:
  std::vector<std::string> PackArj(const std::string& bytes) {
    WriteFile(Path("t.arj"), bytes);
    SetTime("t.arj", kMtime);
    return Pack("t.arj");
  }
  uint64_t FileSize(const std::string& name) {
    Result<platform::FileInfo> info = platform::QueryFile(platform::CorePath(Path(name)));
    return info.ok() ? info->size : 0;
  }
  // src/ with files, an empty folder and one larger file, all with kMtime.
  void MakeTree(size_t big_size) {
    WriteFile(Path("src/readme.txt"), "readme");
    WriteFile(Path("src/docs/a.txt"), "alpha");
    WriteFile(Path("src/docs/sub/b.txt"), "bee");
    std::string big(big_size, '\0');
    uint32_t x = 12345;
    for (char& c : big) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    WriteFile(Path("src/big.bin"), big);
    ASSERT_TRUE(Shell(dir_.path(), "mkdir -p src/empty"));
    for (const char* name : {"src/readme.txt", "src/docs/a.txt", "src/docs/sub/b.txt",
                             "src/big.bin", "src/docs/sub", "src/docs", "src/empty", "src"}) {
      SetTime(name, kMtime);
    }
  }
};

TEST_F(ArjListerTest, ToolMadeArchivesWithDirectoriesVolumesAndComments) {
  LUMATREE_REQUIRE_TOOL("arj", "arj");
  MakeTree(30000);
  WriteFile(Path("note.txt"), "archive comment\n");
  // arj on Linux writes host UNIX and a Unix time in the date field: every line must show the
  // files' time in the tests' zone, not the field read as a DOS date (2027.7.7 13:23.32 for a
  // file of 2020-06-15 12:34:56).
  ASSERT_TRUE(Shell(dir_.path(),
                    "arj a -r -a1 -y -jm0 -z'note.txt' dirs.arj src >/dev/null && "
                    "arj a -r -y -jm0 -v10K vol.arj src >/dev/null && ls vol.a01"));
  SetTime("dirs.arj", kMtime);
  EXPECT_EQ(Pack("dirs.arj"),
            (std::vector<std::string>{
                ArchiveLine("dirs.arj", FileSize("dirs.arj")), Line("dirs.arj\\src\\", 0),
                Line("dirs.arj\\src\\big.bin", 30000), Line("dirs.arj\\src\\docs\\", 0),
                Line("dirs.arj\\src\\docs\\a.txt", 5), Line("dirs.arj\\src\\docs\\sub\\", 0),
                Line("dirs.arj\\src\\docs\\sub\\b.txt", 3), Line("dirs.arj\\src\\empty\\", 0),
                Line("dirs.arj\\src\\readme.txt", 6)}));
  // Each volume is listed by itself: the first holds the small files and the start of big.bin,
  // the next one (linked under an .arj name) the rest of big.bin.
  const std::vector<std::string> first = Pack("vol.arj");
  EXPECT_NE(std::find(first.begin(), first.end(), Line("vol.arj\\src\\readme.txt", 6)),
            first.end());
  ASSERT_TRUE(LinkFile(Path("vol.a01"), Path("vol1.arj")));
  const std::vector<std::string> second = Pack("vol1.arj");
  ASSERT_EQ(second.size(), 3u);
  EXPECT_TRUE(second[2].starts_with("vol1.arj\\src\\big.bin\t")) << second[2];
}

TEST_F(ArjListerTest, BuiltArchives) {
  // A basic header of 2600 bytes (the limit) and one of 2601.
  const auto sized = [](const std::string& name, size_t basic_size) {
    return Header({.name = name, .comment = std::string(basic_size - 32 - name.size(), 'c')});
  };
  const struct {
    const char* what;
    std::string body;  // after the main header
    int result;
    std::vector<std::string> lines;  // below the archive's own line
  } cases[] = {
      {"a directory without a trailing separator; a volume label between two files",
       Header({.type = kTypeDirectory, .name = "dir"}) +
           Header({.name = "dir/a.txt", .data = "alpha", .original = 5}) +
           Header({.type = kTypeVolumeLabel, .name = "LABEL"}) +
           Header({.name = "b.txt", .data = "b", .original = 1}) + End(),
       3,
       {Line("t.arj\\b.txt", 1), Line("t.arj\\dir\\", 0), Line("t.arj\\dir\\a.txt", 5)}},
      {"OEM names; a UNIX header's date is a Unix time, a DOS header's a DOS one",
       Header({.name = "\x81"
                       "ber",
               .host = kHostUnix,
               .time = static_cast<uint32_t>(kMtime)}) +
           Header({.name = "dos", .time = PackDosTime(1999, 12, 31, 23, 59, 58)}) + End(),
       2,
       {Line("t.arj\\\xC3\xBC"
             "ber",
             0),
        "t.arj\\dos\t0\t1999.12.31\t23:59.58"}},
      {"a basic header of 2600 bytes is read; 2601 ends the walk",
       sized("limit", 2600) + sized("over", 2601) + Header({.name = "lost"}),
       1,
       {Line("t.arj\\limit", 0)}},
      {"only the main header and the end", End(), 0, {}},
      {"a name cut by the end of the file keeps the bytes that are there",
       Header({.name = "whole"}) + Header({.name = "cut-off-name"}).substr(0, 40),
       2,
       {Line("t.arj\\cut-of", 0), Line("t.arj\\whole", 0)}},
      {"a first header size past the basic header ends the walk",
       Header({.name = "kept"}) + std::string(Header({.name = "x"})).replace(4, 1, "\xFF") +
           Header({.name = "lost"}),
       1,
       {Line("t.arj\\kept", 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = Main() + c.body;
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(Ansi(line));
    expected.push_back(c.result == 0 ? Line("t.arj", bytes.size())
                                     : ArchiveLine("t.arj", bytes.size()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(PackArj(bytes), expected);
    EXPECT_EQ(ListFromMemory(bytes), c.result);
  }
}

TEST_F(ArjListerTest, NotAnArjArchive) {
  for (const std::string& bytes :
       {std::string(), std::string("\x60\xEA", 2), Header({.name = "no main header"}),
        "MZ" + Main() + Header({.name = "sfx"})}) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(ListFromMemory(bytes), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Shared samples

struct ArjEntry {
  std::string name;  // in the list's form
  std::string size;
  std::string date;  // "2013.9.18\t22:49.16"
  bool unix_host = false;
  bool directory = false;
};

// The entries of the "arj v" listing in a reference file: "NNN) path" and, on the next line, the
// host, the original size, the date and time and (for UNIX) the mode. A Windows directory shows no
// attributes there; it is told by the entries below it.
std::vector<ArjEntry> ArjEntries(const std::string& ref) {
  std::vector<ArjEntry> out;
  const size_t start = ref.find("### $ arj v");
  if (start == std::string::npos) return out;
  std::istringstream in(ref.substr(start));
  const std::regex name_row(R"(^\d{3}\) (.*)$)");
  const std::regex data_row(
      R"(^\s*\d+ (\S+)\s+(\d+)\s+\d+\s+\S+\s+(\d\d)-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) ?(.?).*$)");
  std::string line, name;
  int archives = 0;
  while (std::getline(in, line) && !line.starts_with("### exit")) {
    // arj goes on into the next volumes of a set; we list each volume by itself.
    if (line.starts_with("Processing archive:") && ++archives > 1) break;
    std::smatch m;
    if (std::regex_match(line, m, name_row)) {
      name = m[1];
      for (char& c : name) {
        if (c == '/') c = '\\';
      }
    } else if (!name.empty() && std::regex_match(line, m, data_row)) {
      const int yy = std::stoi(m[3]);
      const std::string date =
          std::to_string(yy < 80 ? 2000 + yy : 1900 + yy) + "." + std::to_string(std::stoi(m[4])) +
          "." + std::to_string(std::stoi(m[5])) + "\t" + std::to_string(std::stoi(m[6])) + ":" +
          std::to_string(std::stoi(m[7])) + "." + std::to_string(std::stoi(m[8]));
      out.push_back({name, m[2], date, m[1] == "UNIX", m[9] == "d"});
      name.clear();
    }
  }
  for (ArjEntry& e : out) {
    e.directory = e.directory || std::any_of(out.begin(), out.end(), [&e](const ArjEntry& o) {
                    return o.name.starts_with(e.name + "\\");
                  });
  }
  return out;
}

TEST_F(ArjListerTest, SharedSamplesMatchTheirReferenceListings) {
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << why;
  for (const char* sample : {"arj32_garbled.arj", "arj32_method1_dirs.arj", "arj32_method4.arj",
                             "arj32_multivol.arj", "arj32_multivol.a01", "arj32_multivol.a05",
                             "arj_dos_old_store.arj", "arj_unix_patool.arj"}) {
    SCOPED_TRACE(sample);
    const std::vector<ArjEntry> entries =
        ArjEntries(ReadFile(samples + "/arj/" + sample + ".ref.txt"));
    ASSERT_FALSE(entries.empty());
    std::remove(Path("s.arj").c_str());
    ASSERT_TRUE(LinkFile(samples + "/arj/" + sample, Path("s.arj")));
    std::vector<std::string> lines = Pack("s.arj");
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the archive's own line
    // A UNIX header's time is shown by arj in the zone its listing was made in: for such samples
    // names and sizes are compared.
    const bool unix_sample =
        std::any_of(entries.begin(), entries.end(), [](const ArjEntry& e) { return e.unix_host; });
    const auto compared = [unix_sample](const std::string& line) {
      return unix_sample ? line.substr(0, line.rfind('\t', line.rfind('\t') - 1)) : line;
    };
    std::vector<std::string> expected;
    for (const ArjEntry& e : entries) {
      expected.push_back(
          compared("s.arj\\" + e.name + (e.directory ? "\\" : "") + "\t" + e.size + "\t" + e.date));
    }
    // Folders of entries that have no entry of their own get lines from the tree.
    const auto name_of = [](const std::string& line) { return line.substr(0, line.find('\t')); };
    std::erase_if(lines, [&](const std::string& line) {
      return name_of(line).ends_with("\\") &&
             std::none_of(entries.begin(), entries.end(), [&](const ArjEntry& e) {
               return e.directory && "s.arj\\" + e.name + "\\" == name_of(line);
             });
    });
    for (std::string& line : lines) line = compared(line);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
}  // namespace lumatree::testing
