// The 7z lister against 7-Zip's own listing of archives 7-Zip made here: solid and not, with and
// without header compression, copy and LZMA2, symbolic links stored as links, empty files and
// folders, names outside ASCII; and what must list as a plain file: encrypted headers, damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lister_test_util.h"
#include "reference_listing.h"

namespace lumatree::testing {
namespace {

class SevenZipListerTest : public ListerTest {
 protected:
  // src/ with a file, an empty file, an empty folder, a nested file with a name outside ASCII and
  // a symbolic link, every one of them at kMtime.
  void MakeTree() {
    ASSERT_TRUE(Shell(dir_.path(),
                      "mkdir -p src/sub/deeper src/empty-folder && printf hello > src/a.txt && "
                      ": > src/empty && printf 12345678 > 'src/sub/\xC3\xBC\xE2\x82\xAC\xF0\x9F"
                      "\x98\x80.txt' && printf x > src/sub/deeper/b.txt && ln -s a.txt src/link && "
                      "find src -exec touch -h -d @" +
                          std::to_string(kMtime) + " {} +"));
  }
  // Packs the archive and checks it against 7-Zip's listing, and every entry's time.
  void ExpectAsSevenZipLists(const std::string& archive) {
    std::vector<std::string> expected = AsListLines(archive, SevenZipListing(Path(archive)));
    ASSERT_FALSE(expected.empty());
    SetTime(archive, kMtime);
    const std::vector<std::string> listed = Pack(archive);
    expected.push_back(archive + "\\\t" + std::to_string(FileSize(Path(archive))));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(WithoutTimes(listed), expected);
    for (const std::string& line : listed) EXPECT_TRUE(line.ends_with(kMtimeColumns)) << line;
  }
  uint64_t FileSize(const std::string& path) { return ReadFile(path).size(); }
};

TEST_F(SevenZipListerTest, ListsWhatSevenZipLists) {
  LUMATREE_REQUIRE_TOOL("7zz", "7zip");
  LUMATREE_REQUIRE_TOOL("7z", "p7zip-full");
  MakeTree();
  const struct {
    const char* name;
    const char* options;
  } cases[] = {
      {"solid", ""},
      {"not-solid", "-ms=off"},
      {"plain-header", "-mhc=off"},          // the database stored as it is
      {"copy", "-m0=copy"},                  // files stored, header compressed
      {"lzma2-ultra", "-m0=lzma2 -mx=9"},    // one solid block of LZMA2
      {"links", "-snl"},                     // links stored as links
      {"data-encrypted", "-pabc -mhe=off"},  // file data encrypted, headers readable
      {"bcj", "-mf=BCJ"},                    // a filter before the coder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = std::string(c.name) + ".7z";
    ASSERT_TRUE(
        Shell(dir_.path(), "7zz a -bd -bso0 " + std::string(c.options) + " " + archive + " src"));
    ExpectAsSevenZipLists(archive);
  }
}

TEST_F(SevenZipListerTest, ArchivesWithoutFileDataListTheirNames) {
  LUMATREE_REQUIRE_TOOL("7zz", "7zip");
  LUMATREE_REQUIRE_TOOL("7z", "p7zip-full");
  // Only empty files and folders: the database has no streams section at all.
  ASSERT_TRUE(Shell(dir_.path(),
                    "mkdir -p e/f && : > e/f/zero && : > e/one && find e -exec touch "
                    "-d @" +
                        std::to_string(kMtime) +
                        " {} + && 7zz a -bd -bso0 "
                        "empty-files.7z e"));
  ExpectAsSevenZipLists("empty-files.7z");
}

TEST_F(SevenZipListerTest, WhatCannotBeReadIsAPlainFile) {
  LUMATREE_REQUIRE_TOOL("7zz", "7zip");
  MakeTree();
  ASSERT_TRUE(Shell(dir_.path(),
                    "7zz a -bd -bso0 -pabc -mhe=on hidden.7z src && "
                    "7zz a -bd -bso0 whole.7z src && touch -d @" +
                        std::to_string(kMtime) + " hidden.7z"));
  // Headers encrypted: nothing to list, so the archive is catalogued as the file it is.
  EXPECT_EQ(Pack("hidden.7z"),
            (std::vector<std::string>{Line("hidden.7z", FileSize(Path("hidden.7z")))}));

  // A changed byte in the signature header, the database or the packed database: each is covered
  // by a CRC, so none of them is read as entries.
  const std::string whole = ReadFile(Path("whole.7z"));
  const size_t at[] = {3, 14, whole.size() - 5, whole.size() - 40};
  for (const size_t i : at) {
    SCOPED_TRACE(i);
    std::string damaged = whole;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x20);
    WriteFile(Path("damaged.7z"), damaged);
    SetTime("damaged.7z", kMtime);
    EXPECT_EQ(Pack("damaged.7z"), (std::vector<std::string>{Line("damaged.7z", damaged.size())}));
  }
}

TEST_F(SevenZipListerTest, ManyFilesKeepTheirOwnSizes) {
  LUMATREE_REQUIRE_TOOL("7zz", "7zip");
  LUMATREE_REQUIRE_TOOL("7z", "p7zip-full");
  // Sizes from one to 300 bytes in one solid block, and in blocks of a few files each: every file
  // takes its size from its own place among the blocks' streams.
  ASSERT_TRUE(Shell(dir_.path(),
                    "mkdir m && for i in $(seq 1 300); do head -c $i /dev/zero > "
                    "m/f$i; done && find m -exec touch -d @" +
                        std::to_string(kMtime) +
                        " {} + && "
                        "7zz a -bd -bso0 one.7z m && "
                        "7zz a -bd -bso0 -ms=1k blocks.7z m"));
  ExpectAsSevenZipLists("one.7z");
  ExpectAsSevenZipLists("blocks.7z");
}

}  // namespace
}  // namespace lumatree::testing
