// The ACE lister through PackFiles: archives built byte by byte (no tool here makes ACE archives)
// with every header kind and damaged sizes, truncation, and the shared samples against the header
// dumps of their reference listings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builders.h"
#include "lister_test_util.h"
#include "listers/entry_name.h"
#include "listers/listers.h"
#include "listfile/list_tree.h"
#include "lumatree/packer_api.h"
#include "platform/dos_time.h"

namespace lumatree::testing {
namespace {

using namespace builders::ace;

// Calls the lister directly, without a file or the packing steps around it, so that tests can see
// its return value: the number of file headers it took. The tree has to exist beforehand because
// the entries go into state.ActiveTree.
int ListFromMemory(const std::string& bytes) {
  ModuleState state;
  state.ActiveTree = std::make_unique<ListTree>();
  io::MemorySource source(io::AsBytes(bytes));
  return ListAceSource(state, source);
}

class AceListerTest : public ListerTest {
 protected:
  std::vector<std::string> PackAce(const std::string& bytes) {
    WriteFile(Path("t.ace"), bytes);
    // Has to follow the write, which would itself change the time. The archive's own line carries
    // this time, so a fixed value makes it predictable.
    SetTime("t.ace", kMtime);
    return Pack("t.ace");
  }
};

TEST_F(AceListerTest, BuiltArchives) {
  const struct {
    const char* what;
    std::vector<std::string> headers;
    int result;
    std::vector<std::string> lines;  // below the archive's own line
  } cases[] = {
      {"a directory without a trailing separator, files with data and header extras",
       {File({.name = "dir", .attributes = 0x10}),
        File({.name = "dir\\a.txt", .data = "packed", .unpacked = 5, .extra = "comment"}),
        File({.name = "b/c.txt", .data = "xx", .unpacked = 3})},
       3,
       {Line("t.ace\\b\\", 0), Line("t.ace\\b\\c.txt", 3), Line("t.ace\\dir\\", 0),
        Line("t.ace\\dir\\a.txt", 5)}},
      {"other header types are passed over with their data; the flag decides the data size",
       {Other(2, "recovery data"), File({.name = "one", .data = "1"}), Other(7, "x"),
        File({.name = "two", .unpacked = 2, .flags = 0}), File({.name = "three"})},
       3,
       {Line("t.ace\\one", 0), Line("t.ace\\three", 0), Line("t.ace\\two", 2)}},
      {"OEM names",
       {File({.name = "\x81"
                      "ber"})},
       1,
       {Line("t.ace\\\xC3\xBC"
             "ber",
             0)}},
      {"a name of size 0 stands for the archive itself", {File({.unpacked = 9})}, 1, {}},
      {"only the main header", {}, 0, {}},
      {"a file header smaller than its name: listed, and the walk ends",
       {File({.name = "short", .size_adjust = -1}), File({.name = "after"})},
       1,
       {Line("t.ace\\short", 0)}},
      {"a header smaller than its fixed part ends the walk",
       {File({.name = "kept"}), Header(5, 0, "ab"), File({.name = "lost"})},
       1,
       {Line("t.ace\\kept", 0)}},
      {"a packed size past the end ends the walk",
       {File({.name = "first"}), OtherClaiming(2, 0xFFFFFFF0), File({.name = "lost"})},
       1,
       {Line("t.ace\\first", 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = Main();
    for (const std::string& h : c.headers) bytes += h;
    std::vector<std::string> expected;
    // Expected names are written in UTF-8 and converted to the list's encoding. The OEM byte 0x81
    // and the UTF-8 pair C3 BC are the same letter, u with diaeresis.
    for (const std::string& line : c.lines) expected.push_back(Ansi(line));
    // With no entries the archive stays an ordinary file in the list, with no trailing backslash
    // and with its size on disk.
    if (c.result == 0) {
      expected.push_back(Line("t.ace", bytes.size()));
    } else if (std::string(c.what).starts_with("a name of size 0")) {
      expected.push_back(Line("t.ace\\", 9));  // the archive's line, updated by the entry
    } else {
      expected.push_back(ArchiveLine("t.ace", bytes.size()));
    }
    // The archive's line was appended last, while the comparison is by position.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(PackAce(bytes), expected);
    // The same bytes go through the lister again, because Pack returns only the lines and not the
    // count.
    EXPECT_EQ(ListFromMemory(bytes), c.result);
  }
}

// The main header has to come first: neither a file header in front of it nor a 102-byte stub
// starting with MZ is skipped in search of it. Input too short for a header gives 0 as well.
TEST_F(AceListerTest, NotAnAceArchive) {
  for (const std::string& bytes :
       {std::string(), std::string("\0\0\x05", 3), Header(1, 0, std::string(40, 'x')) + Main(),
        std::string("MZ") + std::string(100, '\0') + Main() + File({.name = "sfx"})}) {
    // The contents are binary, so the size identifies the input; the four sizes differ.
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(ListFromMemory(bytes), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Shared samples

// Python's repr of bytes (b'...') back to the bytes.
std::string FromPythonBytes(std::string_view repr) {
  std::string out;
  // Anything shorter than the three characters of an empty b'' has no content to decode.
  if (repr.size() < 3) return out;
  // Drops the b and the opening quote in front and the closing quote behind, three characters in
  // all.
  repr = repr.substr(2, repr.size() - 3);
  for (size_t i = 0; i < repr.size(); ++i) {
    // A backslash at the very end has nothing to escape and is copied as it is.
    if (repr[i] != '\\' || i + 1 >= repr.size()) {
      out += repr[i];
      continue;
    }
    const char c = repr[++i];
    if (c == 'x' && i + 2 < repr.size() + 1) {
      // The two hex digits become one raw byte: \x81 gives the single byte 0x81, still in the
      // archive's OEM encoding.
      out += static_cast<char>(std::stoi(std::string(repr.substr(i + 1, 2)), nullptr, 16));
      // Moves to the second digit; the loop's own increment then steps past it.
      i += 2;
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else {
      // Covers the escaped backslash and quote, which stand for themselves.
      out += c;
    }
  }
  return out;
}

// Numbers are not padded with zeros, and a dot separates the seconds: 2013-09-18 22:49:16 becomes
// 2013.9.18, a tab, then 22:49.16.
std::string ListDate(uint32_t dos_time) {
  const DosTimeFields t = UnpackDosTime(dos_time);
  return std::to_string(t.year) + "." + std::to_string(t.month) + "." + std::to_string(t.day) +
         "\t" + std::to_string(t.hour) + ":" + std::to_string(t.minute) + "." +
         std::to_string(t.second);
}

// The lines the file headers of the first volume in an "acefile.py --headers" dump make.
std::vector<std::string> ExpectedFromHeaderDump(const std::string& ref, const std::string& prefix) {
  std::vector<std::string> lines;
  const size_t start = ref.find("acefile.py --headers");
  // The empty result fails the caller's ASSERT_FALSE, so a reference without a dump cannot pass as
  // a match.
  if (start == std::string::npos) return lines;
  std::istringstream in(ref.substr(start));
  std::string line, type, size, time, attributes;
  int volumes = 0;
  while (std::getline(in, line) && !line.starts_with("### exit")) {
    std::istringstream fields(line);
    std::string key, value;
    // Only the first word after the key lands in value, which is enough for the numeric fields but
    // not for names with spaces.
    fields >> key >> value;
    // A line with the bare word volume starts a volume's dump. The counter moves only on such
    // lines, because the conditions before it are tested first.
    if (key == "volume" && value.empty() && ++volumes > 1) break;  // the next volume's dump
    if (key == "hdr_type") type = value;
    if (key == "origsize") size = value;
    if (key == "datetime") time = value;
    if (key == "attribs") attributes = value;
    // The filename line completes an entry: it uses the type, size, time and attributes remembered
    // from the lines above it. Headers of types other than 0x01 make no line.
    if (key == "filename" && type == "0x01") {
      // The name is cut from the whole line, since value would stop at the first space. Escapes
      // are undone before the OEM conversion, which needs the raw bytes.
      std::string name = platform::OemToAnsi(FromPythonBytes(line.substr(line.find("b'"))));
      listers::ToListForm(name);
      const bool directory = (std::stoul(attributes, nullptr, 16) & 0x10) != 0;
      // The list marks a folder by its trailing backslash, while a header may say so only through
      // attribute 0x10.
      if (directory && !name.empty() && name.back() != '\\') name += '\\';
      lines.push_back(prefix + name + "\t" + size + "\t" +
                      ListDate(static_cast<uint32_t>(std::stoul(time, nullptr, 16))));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(AceListerTest, SharedSamplesMatchTheirHeaderDumps) {
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << why;
  for (const char* sample :
       {"ace10_lz77.ace", "ace10_multivol.ace", "ace10_multivol.c00", "ace10_multivol.c01",
        "ace10_zdir.ace", "ace20_blocked.ace", "ace20_comments_passwd.ace", "ace20_dir2.ace",
        "ace20_multivol.ace", "ace20_multivol.c00", "ace_patool_small.ace"}) {
    SCOPED_TRACE(sample);
    const std::vector<std::string> expected =
        ExpectedFromHeaderDump(ReadFile(samples + "/ace/" + sample + ".ref.txt"), "s.ace\\");
    // Without this, a reference that yields no lines would leave only the folder filter and an
    // empty comparison to judge the sample.
    ASSERT_FALSE(expected.empty());
    // Every sample is linked under the same name, so the link from the previous round has to go
    // first.
    std::remove(Path("s.ace").c_str());
    ASSERT_TRUE(LinkFile(samples + "/ace/" + sample, Path("s.ace")));
    std::vector<std::string> lines = Pack("s.ace");
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the archive's own line
    // A later volume of a set holds files whose folders came in an earlier one: the list has
    // lines for those folders (made by the tree, not by the lister), which no header names.
    const auto name_of = [](const std::string& line) { return line.substr(0, line.find('\t')); };
    // Only folder lines that no header names are dropped. An unexpected file line stays and fails
    // the comparison, and so does a missing folder that a header does name.
    std::erase_if(lines, [&](const std::string& line) {
      return name_of(line).ends_with("\\") &&
             std::none_of(expected.begin(), expected.end(),
                          [&](const std::string& e) { return name_of(e) == name_of(line); });
    });
    EXPECT_EQ(lines, expected);
  }
  // Archives of ACE 1.x, whose main header the dump tool does not find: one file each, as unace
  // lists them (to the minute).
  for (const auto& [sample, line] : std::vector<std::pair<std::string, std::string>>{
           {"ace1x_dos_comment.ace", "s.ace\\slots.crd\t103688\t2000.12.10\t13:3"},
           {"ace1x_patch.ace", "s.ace\\Patch.exe\t3072\t2001.1.13\t22:27"}}) {
    SCOPED_TRACE(sample);
    std::remove(Path("s.ace").c_str());
    ASSERT_TRUE(LinkFile(samples + "/ace/" + sample, Path("s.ace")));
    const std::vector<std::string> lines = Pack("s.ace");
    // The archive's own line and its one file.
    ASSERT_EQ(lines.size(), 2u);
    // The last dot of a line is the one before the seconds, so cutting there leaves the time to
    // the minute; 13:3 is 13:03 without padding.
    EXPECT_EQ(lines[1].substr(0, lines[1].rfind('.')), line);
  }
}

}  // namespace
}  // namespace lumatree::testing
