// Hostile input through the real module: archives and images whose structures loop, point
// backwards or claim far more than they hold, and a list file of the longest lines many times
// over. Each operation runs in a child and must end, with a result, in bounded time and memory:
// under 2 s and 200 MB more than the child started with (the time stretched, and the memory left
// unchecked, in builds with the sanitizers or without optimisation).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "discimage/image_builder.h"
#include "discimage/udf_builder.h"
#include "e2e/module_host.h"
#include "listers/archive_builders.h"

namespace lumatree::testing {
namespace {

namespace fs = std::filesystem;
using discimage::testing::DirRecord;
using discimage::testing::FileRecord;
using discimage::testing::IsoAndXbox;
using discimage::testing::IsoImage;
using discimage::testing::PutU16Le;
using discimage::testing::PutU32Le;
using discimage::testing::XDirectory;

constexpr double kSecondsBound = 2.0 * kSlowBuildFactor;
constexpr long kMemoryBoundKiB = 200 * 1024;
constexpr unsigned kAlarmSeconds = 60;

// Runs op in a child and checks that it ended by itself, with the code expected, within the bounds.
void ExpectBounded(const std::string& what, const std::function<int()>& op, int expected_code) {
  SCOPED_TRACE(what);
  const ChildOutcome run = RunInChild(op, kAlarmSeconds);
  ASSERT_TRUE(run.exited) << "killed by signal " << run.code << " after " << run.seconds << " s";
  EXPECT_EQ(run.code, expected_code);
  EXPECT_LT(run.seconds, kSecondsBound);
  if (kSanitized || !kOptimized) {
    std::cout << "[   NOTE   ] " << what << ": " << run.seconds << " s; the memory bound is not "
              << "checked in this build (" << run.growth_kib / 1024 << " MB grown)\n";
  } else {
    EXPECT_LT(run.growth_kib, kMemoryBoundKiB) << run.growth_kib / 1024 << " MB";
  }
}

// ---------------------------------------------------------------------------------------------
// Archives and images

// A little-endian 32-bit value written over bytes at `at`.
std::string Patch32(std::string bytes, size_t at, uint32_t value) {
  PutU32Le(bytes, at, value);
  return bytes;
}

// The value that, added in 32 bits to `from`, gives `to`: a forward jump that wraps round to an
// earlier header.
uint32_t WrapTo(uint64_t from, uint64_t to) {
  return static_cast<uint32_t>(to - from);
}

// The ISO image of a root holding R.TXT and A, A holding B, and B holding directory records back
// to A and to the root.
std::string IsoWithACycle() {
  IsoImage image(40);
  image.Primary(16, 20);
  image.Terminator(17);
  image.Directory(20, 20, {FileRecord(30, 3, "R.TXT;1"), DirRecord(21, "A")});
  image.Directory(21, 20, {DirRecord(22, "B")});
  image.Directory(22, 21, {DirRecord(21, "BACK"), DirRecord(20, "ROOT")});
  return image.bytes();
}

// Four levels of 60 records each pointing at the next level's one directory: 60^4 paths.
std::string IsoReachingDirectoriesManyTimes() {
  IsoImage image(23);
  image.Primary(16, 18);
  std::vector<std::string> level(60, DirRecord(19, "D"));
  image.Directory(18, 18, level);
  for (std::string& r : level) r = DirRecord(20, "E");
  image.Directory(19, 18, level);
  for (std::string& r : level) r = DirRecord(21, "F");
  image.Directory(20, 19, level);
  for (std::string& r : level) r = FileRecord(22, 1, "G;1");
  image.Directory(21, 20, level);
  return image.bytes();
}

// ACE: a main header and file headers a, b and c, where b's packed size, added in 32 bits, leads
// back to a.
std::string AceChainBackwards() {
  using namespace builders::ace;
  const std::string main = Main();
  const std::string a = File({.name = "a"});
  const std::string b = File({.name = "b"});
  const uint64_t at_a = main.size();
  const uint64_t at_b = at_a + a.size();
  // The additional size follows CRC, HEAD_SIZE, type and flags.
  return main + a + Patch32(b, 7, WrapTo(at_b + b.size(), at_a)) + File({.name = "c"});
}

// ACE: a header of another type whose data size leads back to the main header.
std::string AceOtherHeaderBackToTheStart() {
  using namespace builders::ace;
  const std::string main = Main();
  const std::string a = File({.name = "a"});
  const std::string other = OtherClaiming(2, 0);
  return main + a + Patch32(other, 7, WrapTo(main.size() + a.size() + other.size(), 0)) +
         File({.name = "c"});
}

// ARJ: a main header and headers a and b, where b's compressed size, added in 32 bits, leads back
// to a.
std::string ArjChainBackwards() {
  using namespace builders::arj;
  const std::string main = Main();
  const std::string a = Header({.name = "a"});
  const std::string b = Header({.name = "b"});
  const uint64_t at_a = main.size();
  const uint64_t at_b = at_a + a.size();
  // COMPRESSED: after id, size, the first eight fields and the time.
  return main + a + Patch32(b, 16, WrapTo(at_b + b.size(), at_a)) + Header({.name = "c"}) + End();
}

// CAB: a cabinet of two files whose header claims 65,535.
std::string CabClaimingTheMostFiles() {
  std::string cab = builders::cab::Build({.files = {{"a.txt", 5}, {"b.txt", 3}}});
  PutU16Le(cab, 28, 0xFFFF);  // cFiles
  return cab;
}

// CAB: a cabinet that holds 65,535 files.
std::string CabHoldingTheMostFiles() {
  builders::cab::Cabinet cabinet;
  for (int i = 0; i < 65535; ++i) {
    cabinet.files.push_back({"d" + std::to_string(i % 100) + "\\f" + std::to_string(i), 0});
  }
  return builders::cab::Build(cabinet);
}

// TAR: entries of size 0, many of them.
std::string TarOfZeroSizes() {
  using namespace builders::tar;
  std::string tar;
  for (int i = 0; i < 20000; ++i) {
    // Half with the octal digits of 0, half with a size field of NULs only.
    tar += Header({.name = "d" + std::to_string(i % 100) + "/f" + std::to_string(i),
                   .size = i % 2 == 0 ? Octal(0, 12) : std::string(12, '\0')});
  }
  return tar + End();
}

// TAR: entries that claim the largest sizes the header can state, in octal and in base-256.
std::string TarOfMaximalSizes() {
  using namespace builders::tar;
  return Header({.name = "octal", .size = Octal(077777777777, 12)}) + Data("x") +
         Header({.name = "base256", .size = Base256(INT64_MAX, 12)}) + Data("y") +
         File("after", "z") + End();
}

// A UDF volume whose folder A holds folder B, which holds the root again.
std::string UdfWithALoop() {
  using discimage::testing::Fid;
  discimage::testing::UdfBytes udf;
  udf.Directory(discimage::testing::UdfBytes::kRoot, Fid("A", 7));
  udf.Directory(7, Fid("B", 8));
  udf.Directory(8, Fid("ROOT", discimage::testing::UdfBytes::kRoot));
  return udf.bytes;
}

// A UDF volume of 20 levels, each folder holding 40 names of the next level's one folder: 40^20
// paths for a walk that does not notice it has been there.
std::string UdfReachingFoldersManyTimes() {
  using discimage::testing::Fid;
  discimage::testing::UdfBytes udf;
  for (uint32_t level = 0; level < 20; ++level) {
    std::string fids;
    for (int i = 0; i < 40; ++i) fids += Fid("D" + std::to_string(i), 7 + level);
    udf.Directory(level == 0 ? discimage::testing::UdfBytes::kRoot : 6 + level, fids);
  }
  udf.Directory(7 + 19, "");
  return udf.bytes;
}

struct HostileArchive {
  const char* what;
  const char* name;
  std::function<std::string()> bytes;
  bool gzip = false;
};

TEST(HostileInputTest, ArchivesAndImagesEndInBoundedTimeAndMemory) {
  LUMATREE_REQUIRE_MODULE();
  const HostileArchive cases[] = {
      {"an ISO whose directories form a cycle", "cycle.iso", IsoWithACycle},
      {"an ISO reaching its directories many times over", "many.iso",
       IsoReachingDirectoriesManyTimes},
      {"an Xbox tree whose subtrees loop", "subtrees.iso",
       [] {
         return IsoAndXbox(XDirectory({{0, 20, 20, 60, 1, 0, "A"}, {20, 0, 20, 60, 1, 0, "B"}}))
             .bytes();
       }},
      {"an Xbox folder that is its own root", "folder.iso",
       [] {
         return IsoAndXbox(XDirectory({{0, 16, 0, 40, 2048, 0x10, "LOOP"},
                                       {16, 0, 16, 40, 2048, 0x10, "AGAIN"}}))
             .bytes();
       }},
      {"a UDF volume whose folders loop", "loop.iso", UdfWithALoop},
      {"a UDF volume reaching its folders many times over", "reach.iso",
       UdfReachingFoldersManyTimes},
      {"a TAR of zero sizes", "zero.tar", TarOfZeroSizes},
      {"a TAR of maximal sizes", "maximal.tar", TarOfMaximalSizes},
      {"a gzip TAR of maximal sizes", "maximal.tgz", TarOfMaximalSizes, true},
      {"an ACE header chain pointing backwards", "back.ace", AceChainBackwards},
      {"an ACE header leading back to the start", "start.ace", AceOtherHeaderBackToTheStart},
      {"an ARJ header chain pointing backwards", "back.arj", ArjChainBackwards},
      {"a CAB claiming 65,535 files", "claims.cab", CabClaimingTheMostFiles},
      {"a CAB holding 65,535 files", "holds.cab", CabHoldingTheMostFiles},
  };
  for (const HostileArchive& c : cases) {
    TempDir dir;
    WriteFile(dir.File(std::string("src/") + c.name), c.bytes());
    if (c.gzip) {
      const std::string path = dir.File(std::string("src/") + c.name);
      ASSERT_EQ(RunCommand("gzip -c " + ShellQuote(path) + " >" + ShellQuote(path + ".gz") +
                           " && mv " + ShellQuote(path + ".gz") + " " + ShellQuote(path)),
                0);
    }
    const std::string list = dir.File("list.lst");
    ExpectBounded(
        c.what, [&] { return ModuleHost::Get().Pack(list, dir.File("src"), {c.name}); }, kPackerOk);
    // The list reads back with the archive in it, as a directory or as a file.
    SCOPED_TRACE(c.what);
    const std::optional<std::vector<std::string>> entries = ModuleHost::Get().Browse(list);
    ASSERT_TRUE(entries.has_value());
    ASSERT_FALSE(entries->empty());
    const std::string& first = entries->front();
    EXPECT_TRUE(first == c.name || first == std::string(c.name) + "/") << first;
  }
}

// ---------------------------------------------------------------------------------------------
// A list file of one 8191-character line, 100,000 times

constexpr size_t kLineLength = 8191;
constexpr int kLineCount = 100000;

// The longest line: `unit` repeated as often as fits before eight columns, the rest filled up.
std::string LongestLine(const std::string& unit) {
  const std::string columns = "\t0\t2013.9.1\t10:5.0";
  std::string name;
  while (name.size() + unit.size() + columns.size() <= kLineLength) name += unit;
  name.append(kLineLength - columns.size() - name.size(), 'n');
  return name + columns;
}

TEST(HostileInputTest, AListOfTheLongestLinesManyTimesOver) {
  LUMATREE_REQUIRE_MODULE();
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"one long name", LongestLine("n")},
      {"a path of four thousand folders", LongestLine("d\\")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.line.size(), kLineLength);
    TempDir dir;
    const std::string list = dir.File("list.lst");
    const std::string kept = dir.File("kept.lst");
    {
      std::ofstream out(list, std::ios::binary);
      std::string block;
      for (int i = 0; i < 100; ++i) block += c.line + "\r\n";
      for (int i = 0; i < kLineCount / 100; ++i) out.write(block.data(), block.size());
      ASSERT_TRUE(out.good());
    }
    // A second name for the list's bytes: a rewrite puts a new file in the list's place and leaves
    // these, so each operation starts from the same list without writing it again.
    fs::create_hard_link(list, kept);
    const auto restore = [&] {
      fs::remove(list);
      fs::create_hard_link(kept, list);
    };

    ExpectBounded(
        std::string(c.what) + ": browsing",
        [&] { return ModuleHost::Get().CountEntries(list) == kLineCount ? 0 : 1; }, 0);
    ExpectBounded(
        std::string(c.what) + ": packing into it",
        [&] { return ModuleHost::Get().Pack(list, dir.path(), {}); }, kPackerOk);
    const std::optional<std::vector<std::string>> packed = ModuleHost::Get().Browse(list);
    ASSERT_TRUE(packed.has_value());
    EXPECT_FALSE(packed->empty());
    restore();

    ExpectBounded(
        std::string(c.what) + ": deleting from it",
        [&] { return ModuleHost::Get().Delete(list, {packed->front()}); }, kPackerOk);
    restore();
    EXPECT_EQ(fs::file_size(list), kLineCount * (kLineLength + 2));
  }
}

}  // namespace
}  // namespace lumatree::testing
