// The CAB lister through PackFiles: cabinets made by gcab (several folders, MSZIP and stored,
// UTF-8 names), cabinet sets built byte by byte (files continued from a previous cabinet and into
// the next, the next cabinet missing or of another set), version and placement of the header,
// truncation, and the shared samples (sets among them) against their reference listings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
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

using namespace builders::cab;

// Lists first from memory, the rest of the set from a map of names.
int ListFromMemory(const std::string& first, const std::map<std::string, std::string>& set = {}) {
  ModuleState state;
  state.ActiveTree = std::make_unique<ListTree>();
  io::MemorySource source(io::AsBytes(first));
  return ListCabSource(state, source,
                       [&set](std::string_view name) -> std::unique_ptr<io::RandomAccessSource> {
                         const auto it = set.find(std::string(name));
                         if (it == set.end()) return nullptr;
                         return std::make_unique<io::MemorySource>(io::AsBytes(it->second));
                       });
}

class CabListerTest : public ListerTest {
 protected:
  void WriteCab(const std::string& name, const Cabinet& c) {
    WriteFile(Path(name), Build(c));
    SetTime(name, kMtime);
  }
  uint64_t FileSize(const std::string& name) {
    Result<platform::FileInfo> info = platform::QueryFile(platform::CorePath(Path(name)));
    return info.ok() ? info->size : 0;
  }
};

TEST_F(CabListerTest, GcabCabinets) {
  LUMATREE_REQUIRE_TOOL("gcab", "gcab");
  WriteFile(Path("src/a.txt"), "alpha");
  WriteFile(Path("src/sub/b.txt"), "bee");
  WriteFile(Path("src/sub/\xC3\xA9t\xC3\xA9.txt"), "summer");
  for (const char* name : {"src/a.txt", "src/sub/b.txt", "src/sub/\xC3\xA9t\xC3\xA9.txt"}) {
    SetTime(name, kMtime);
  }
  ASSERT_TRUE(Shell(Path("src"),
                    "gcab -c ../stored.cab a.txt sub/b.txt sub/*.txt && "
                    "gcab -c -z ../mszip.cab a.txt sub"));
  for (const char* cab : {"stored.cab", "mszip.cab"}) {
    SCOPED_TRACE(cab);
    SetTime(cab, kMtime);
    const std::string c = cab;
    std::vector<std::string> lines = Pack(cab);
    // gcab adds sub/b.txt twice to stored.cab (once by name, once by the wildcard).
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // gcab writes the DOS date and time in UTC; the list shows them as stored.
    const auto utc = [](const std::string& path, int size) {
      return path + "\t" + std::to_string(size) + "\t2013.9.18\t20:49.16";
    };
    EXPECT_EQ(lines, (std::vector<std::string>{ArchiveLine(c, FileSize(c)), utc(c + "\\a.txt", 5),
                                               utc(c + "\\sub\\", 0), utc(c + "\\sub\\b.txt", 3),
                                               utc(c + "\\sub\\\xC3\xA9t\xC3\xA9.txt", 6)}));
  }
}

TEST_F(CabListerTest, SetsFollowTheNextCabinetBesideAndSkipContinuedFiles) {
  const Cabinet one{.files = {{"a.txt", 5}, {"b.txt", 7, kToNext}}, .next = "two.cab"};
  const Cabinet two{.files = {{"b.txt", 7, kFromPrevious}, {"c.txt", 3}, {"d.txt", 4, kToNext}},
                    .previous = "one.cab",
                    .next = "three.cab",
                    .index = 1};
  const Cabinet three{.files = {{"d.txt", 4, kFromPrevious}}, .previous = "two.cab", .index = 2};
  WriteCab("one.cab", one);
  WriteCab("two.cab", two);

  // From the first: its own two files, then the next cabinet's files that start there; the third
  // cabinet is not beside them, so the set ends with the second. The result is the first
  // cabinet's file count.
  EXPECT_EQ(Pack("one.cab"),
            (std::vector<std::string>{ArchiveLine("one.cab", FileSize("one.cab")),
                                      Line("one.cab\\a.txt", 5), Line("one.cab\\b.txt", 7),
                                      Line("one.cab\\c.txt", 3), Line("one.cab\\d.txt", 4)}));
  EXPECT_EQ(ListFromMemory(Build(one), {{"two.cab", Build(two)}}), 2);
  // From the second: the file continued from the first is not listed.
  EXPECT_EQ(Pack("two.cab"),
            (std::vector<std::string>{ArchiveLine("two.cab", FileSize("two.cab")),
                                      Line("two.cab\\c.txt", 3), Line("two.cab\\d.txt", 4)}));
  // A cabinet continued from both sides lists nothing of its own.
  const Cabinet middle{.files = {{"long.bin", 9, kPreviousAndNext}}, .previous = "x", .next = "y"};
  EXPECT_EQ(ListFromMemory(Build(middle)), 1);

  Cabinet other_set = two;
  other_set.set_id = 78;
  Cabinet wrong_index = two;
  wrong_index.index = 5;
  const struct {
    const char* what;
    std::map<std::string, std::string> set;
    int result;
  } cases[] = {
      {"the whole set", {{"two.cab", Build(two)}, {"three.cab", Build(three)}}, 2},
      {"a next cabinet of another set fails the enumeration", {{"two.cab", Build(other_set)}}, 0},
      {"a next cabinet with the wrong index", {{"two.cab", Build(wrong_index)}}, 0},
      {"a next cabinet that is no cabinet", {{"two.cab", "garbage"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ListFromMemory(Build(one), c.set), c.result);
  }
  // A next name that leaves the folder is not followed.
  Cabinet escaping = one;
  escaping.next = "../two.cab";
  EXPECT_EQ(ListFromMemory(Build(escaping), {{"../two.cab", Build(two)}}), 2);
  // Nor one with a path, a drive or a stream. A next cabinet that is no cabinet fails the
  // enumeration when it is followed, as under a plain name.
  escaping.next = "two.cab";
  EXPECT_EQ(ListFromMemory(Build(escaping), {{"two.cab", "garbage"}}), 0);
  for (const char* next : {"..", "sub\\two.cab", "sub/two.cab", "C:two.cab", "two.cab:more"}) {
    SCOPED_TRACE(next);
    escaping.next = next;
    EXPECT_EQ(ListFromMemory(Build(escaping), {{next, "garbage"}}), 2);
  }
}

TEST_F(CabListerTest, VersionAndPlacementOfTheHeader) {
  const Cabinet three_files{.files = {{"a", 1}, {"b", 2}, {"c", 3}}};
  EXPECT_EQ(ListFromMemory(Build(three_files)), 3);
  Cabinet old = three_files;
  old.version_minor = 2;  // 1.2
  EXPECT_EQ(ListFromMemory(Build(old)), 0);
  EXPECT_EQ(ListFromMemory(std::string(6, '\0') + Build(three_files)), 0);
  EXPECT_EQ(ListFromMemory(""), 0);
  // Refused cabinets are written as file lines.
  WriteFile(Path("old.cab"), Build(old));
  SetTime("old.cab", kMtime);
  EXPECT_EQ(Pack("old.cab"), std::vector<std::string>{Line("old.cab", FileSize("old.cab"))});
}

TEST_F(CabListerTest, NamesInTheListsForm) {
  constexpr uint16_t kUtf8 = 0x20 | 0x80;  // archive bit and _A_NAME_IS_UTF
  const struct {
    const char* what;
    CabFile file;
    std::string listed;  // below the cabinet's own line
  } cases[] = {
      {"ASCII, '/' as the separator", {"dir/a.txt", 5}, "dir\\a.txt"},
      {"UTF-8 by the attribute",
       {"\xC3\xA9t\xC3\xA9.txt", 5, 0, kUtf8},
       Ansi("\xC3\xA9t\xC3\xA9.txt")},
      // Without the attribute the library's character set applies: ISO-8859-1 (libmspack) or the
      // ANSI code page (FDI), which agree on these letters in Western European code pages.
      {"8-bit, no UTF-8 attribute", {"\xE9t\xE9.txt", 5}, Ansi("\xC3\xA9t\xC3\xA9.txt")},
      {"a TAB, which a list line cannot hold", {"a\tb", 5}, "a?b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteCab("n.cab", {.files = {c.file}});
    std::vector<std::string> lines = Pack("n.cab");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), Line("n.cab\\" + c.listed, 5));
  }
}

// ---------------------------------------------------------------------------------------------
// Shared samples

// The files of a "cabextract -l" listing: "name\tsize\tdate\ttime" in the list's form.
std::vector<std::string> CabextractLines(const std::string& ref, const std::string& prefix) {
  std::vector<std::string> out;
  const size_t start = ref.find("### $ cabextract -l");
  if (start == std::string::npos) return out;
  std::istringstream in(ref.substr(start));
  const std::regex row(R"(^\s*(\d+) \| (\d\d)\.(\d\d)\.(\d{4}) (\d\d):(\d\d):(\d\d) \| (.*)$)");
  std::string line;
  while (std::getline(in, line) && !line.starts_with("### exit")) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::string name = m[8];
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    const auto n = [&m](int i) { return std::to_string(std::stoi(m[i])); };
    out.push_back(prefix + name + "\t" + m[1].str() + "\t" + n(4) + "." + n(3) + "." + n(2) + "\t" +
                  n(5) + ":" + n(6) + "." + n(7));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CabListerTest, SharedSamplesMatchTheirReferenceListings) {
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << why;
  // The samples side by side under their own names, so that sets find their next cabinets.
  for (const auto& entry : std::filesystem::directory_iterator(samples + "/cab")) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".ref.txt")) {
      ASSERT_TRUE(LinkFile(entry.path().string(), Path(name)));
    }
  }
  // cabextract lists a whole set from any of its cabinets, backwards too; from the first cabinet
  // of a set both list the same files. 8-bit names are left out: cabextract shows them as bytes.
  for (const char* sample :
       {"cab_255c_filename.cab", "cab_large_2GB_files.cab", "cab_lzx.cab", "cab_mszip.cab",
        "cab_mszip_lzx_qtm.cab", "cab_none.cab", "cab_reserve_H--.cab", "cab_reserve_HFD.cab",
        "cab_utf8_names.cab", "Split-1.CAB", "cabd_multi_basic_pt1.cab",
        "test_read_format_cab_multi.p1.cab"}) {
    SCOPED_TRACE(sample);
    std::vector<std::string> expected = CabextractLines(
        ReadFile(samples + "/cab/" + sample + ".ref.txt"), sample + std::string("\\"));
    for (std::string& line : expected) line = Ansi(line);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> lines = Pack(sample);
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the archive's own line
    // Folders of the names get lines of their own from the tree.
    std::erase_if(lines, [](const std::string& line) {
      return line.substr(0, line.find('\t')).ends_with("\\");
    });
    EXPECT_EQ(lines, expected);
  }
  // From the middle of a set: what continues from Split-2 is not listed, the next cabinets are.
  std::vector<std::string> lines = Pack("Split-3.CAB");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Split-3.CAB\\medium3.bin\t40000\t2018.7.17\t8:52.54");
  EXPECT_EQ(lines[2], "Split-3.CAB\\small3.bin\t128\t2018.7.17\t8:52.54");
  // A cabinet behind 6 bytes of other data is refused (its header is not at offset 0).
  EXPECT_EQ(Pack("cab_embedded_offset6.cab").size(), 1u);
}

}  // namespace
}  // namespace lumatree::testing
