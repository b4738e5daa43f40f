// The TAR lister through PackFiles: archives made by GNU tar in every format it writes (plain,
// gzip and bzip2), archives built block by block for what no tool here makes (damaged headers,
// hostile sizes, base-256 fields, extended headers of every kind), streams that arrive in tiny
// pieces or fail part-way, and the shared samples against GNU tar's listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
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

using namespace builders::tar;

// A list line with a DOS time other than kMtime.
std::string LineAt(const std::string& path, uint64_t size, const char* time) {
  return path + "\t" + std::to_string(size) + "\t" + time;
}
constexpr char kFirstDosTime[] = "1980.1.1\t0:0.0";
constexpr char kLastDosTime[] = "2107.12.31\t23:59.58";

// ---------------------------------------------------------------------------------------------
// Streams fed to the lister through PackFiles.

io::ByteStream* g_stream = nullptr;

int ListTestStream(ModuleState& state, const ArchiveToList&) {
  return ListTarStream(state, *g_stream);
}

ListerTable StreamListers() {
  ListerTable listers = DefaultListers();
  listers[kKindTar] = ListTestStream;
  return listers;
}

// Hands out bytes until fail_at, then fails once, and would go on with the rest afterwards: a
// reader must take the failure as the end.
class FailingStream final : public io::ByteStream {
 public:
  FailingStream(std::string bytes, size_t fail_at) : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  Result<size_t> Read(std::span<std::byte> buffer) override {
    if (position_ == fail_at_ && !failed_) {
      failed_ = true;
      return Status::IoError("read failed: injected");
    }
    const size_t limit = position_ < fail_at_ ? fail_at_ : bytes_.size();
    const size_t n = std::min(buffer.size(), limit - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t fail_at_;
  size_t position_ = 0;
  bool failed_ = false;
};

class TarListerTest : public ListerTest {
 protected:
  void TearDown() override { g_stream = nullptr; }

  uint64_t FileSize(const std::string& name) {
    Result<platform::FileInfo> info = platform::QueryFile(platform::CorePath(Path(name)));
    return info.ok() ? info->size : 0;
  }
  void WriteTar(const std::string& name, const std::string& bytes) {
    WriteFile(Path(name), bytes);
    SetTime(name, kMtime);
  }
  // Pieces at their offsets, the gaps left as holes.
  void WriteSparse(const std::string& name,
                   const std::vector<std::pair<uint64_t, std::string>>& pieces) {
    {
      std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
      for (const auto& [offset, bytes] : pieces) {
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      ASSERT_TRUE(out.good());
    }
    SetTime(name, kMtime);
  }
  // The lines of a list of one archive, read from a stream instead of the file.
  std::vector<std::string> PackStream(const std::string& archive_bytes, io::ByteStream& stream) {
    WriteTar("stream.tar", archive_bytes);
    g_stream = &stream;
    return Pack("stream.tar", StreamListers());
  }
  // The number of entries the lister finds in bytes, read as a plain file is read.
  int Count(std::string_view bytes) {
    // One tree for every call: a new tree costs a megabyte of name storage.
    if (!bare_state_.ActiveTree) bare_state_.ActiveTree = std::make_unique<ListTree>();
    io::MemorySource source(io::AsBytes(bytes));
    io::SourceStream stream(source);
    return ListTarStream(bare_state_, stream);
  }

  ModuleState bare_state_;
};

// ---------------------------------------------------------------------------------------------
// GNU tar's own archives

TEST_F(TarListerTest, EveryGnuTarFormatPlainGzipAndBzip2) {
  LUMATREE_REQUIRE_TOOL("tar", "tar");
  LUMATREE_REQUIRE_TOOL("gzip", "gzip");
  LUMATREE_REQUIRE_TOOL("bzip2", "bzip2");
  // Long names: a path of exactly 100 characters (ustar stores it without a NUL), and a file below
  // a 145-character directory path (ustar's prefix field, reaching past its byte 482).
  const std::string d1(80, 'd');
  const std::string d2(60, 'e');
  const std::string n90 = std::string(90, 'f') + ".txt";
  const std::string n96(96, 'n');
  const std::string u = "\xC3\xBC \xC3\xB1.txt";
  WriteFile(Path("src/file.txt"), "hello");
  WriteFile(Path("src/" + d1 + "/" + d2 + "/" + n90), "x");
  WriteFile(Path("src/" + n96), "y");
  WriteFile(Path("src/" + u), "u");
  WriteFile(Path("src/old.txt"), "old");
  WriteFile(Path("src/future.txt"), "new");
  ASSERT_TRUE(Shell(dir_.path(),
                    "mkdir src/empty && ln src/file.txt src/hard.txt && ln -s file.txt src/link &&"
                    " truncate -s 1M src/sparse.bin && printf end >> src/sparse.bin"));
  for (const std::string& name : std::vector<std::string>{
           "src/file.txt", "src/" + d1 + "/" + d2 + "/" + n90, "src/" + n96, "src/" + u,
           "src/sparse.bin", "src/empty", "src/" + d1 + "/" + d2, "src/" + d1, "src"}) {
    SetTime(name, kMtime);
  }
  ASSERT_TRUE(Shell(dir_.path(), "touch -h -d @" + std::to_string(kMtime) + " src/link"));
  SetTime("src/old.txt", 157766400);      // 1975: before the DOS epoch
  SetTime("src/future.txt", 4417977600);  // 2110: after the last DOS year
  // Explicit names in a fixed order, so that the hard link is always the second name.
  const std::string names = "src src/empty src/file.txt src/hard.txt src/link src/" + d1 + " src/" +
                            d1 + "/" + d2 + " src/" + d1 + "/" + d2 + "/" + n90 + " src/" + n96 +
                            " " + ShellQuote("src/" + u) +
                            " src/sparse.bin src/old.txt src/future.txt";
  const auto expected = [&](const std::string& a, uint64_t size) {
    std::vector<std::string> lines = {
        ArchiveLine(a, size),
        Line(a + "\\src\\", 0),
        Line(a + "\\src\\empty\\", 0),
        Line(a + "\\src\\file.txt", 5),
        Line(a + "\\src\\hard.txt", 5),  // a hard link: the size of its target
        Line(a + "\\src\\link", 0),
        Line(a + "\\src\\" + d1 + "\\", 0),
        Line(a + "\\src\\" + d1 + "\\" + d2 + "\\", 0),
        Line(a + "\\src\\" + d1 + "\\" + d2 + "\\" + n90, 1),
        Line(a + "\\src\\" + n96, 1),
        Line(a + "\\src\\" + u, 1),
        Line(a + "\\src\\sparse.bin", 1048579),
        LineAt(a + "\\src\\old.txt", 3, kFirstDosTime),
        LineAt(a + "\\src\\future.txt", 3, kLastDosTime),
    };
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (const char* format : {"gnu", "oldgnu", "ustar", "posix"}) {
    for (const auto& [option, name] : {std::pair<std::string, std::string>{"", "a.tar"},
                                       {"-z", "a.tar.gz"},
                                       {"-j", "a.tar.bz2"}}) {
      SCOPED_TRACE(std::string(format) + " " + name);
      std::remove(Path(name).c_str());
      // ustar has no sparse members: the sparse file is stored whole.
      const std::string sparse = std::string(format) == "ustar" ? "" : " --sparse";
      ASSERT_TRUE(Shell(dir_.path(), std::string("tar --format=") + format + sparse + " " + option +
                                         " --no-recursion -cf " + name + " " + names));
      SetTime(name, kMtime);
      EXPECT_EQ(Pack(name), expected(name, FileSize(name)));
      EXPECT_EQ(entries_reported_, 13);  // extended headers and long-name records are no entries
    }
  }
}

TEST_F(TarListerTest, MembersPast8GiB) {
  constexpr uint64_t kHuge = 9663676420;  // 9 GiB and "tail"
  // GNU tar's sparse members: the real size in GNU's base-256 form (gnu), or in an extended
  // header (posix). The archives stay small.
  if (HaveTool("tar")) {
    WriteFile(Path("src/after.txt"), "after");
    ASSERT_TRUE(Shell(dir_.path(), "truncate -s 9G src/huge.bin && printf tail >> src/huge.bin"));
    SetTime("src/huge.bin", kMtime);
    SetTime("src/after.txt", kMtime);
    for (const char* format : {"gnu", "oldgnu", "posix"}) {
      SCOPED_TRACE(format);
      ASSERT_TRUE(Shell(dir_.path(), std::string("tar --sparse --format=") + format +
                                         " -cf huge.tar src/huge.bin src/after.txt"));
      SetTime("huge.tar", kMtime);
      EXPECT_EQ(Pack("huge.tar"),
                (std::vector<std::string>{
                    ArchiveLine("huge.tar", FileSize("huge.tar")), Line("huge.tar\\src\\", 0),
                    Line("huge.tar\\src\\after.txt", 5), Line("huge.tar\\src\\huge.bin", kHuge)}));
    }
  }

  // Members whose data is really there (as holes of a sparse archive): the data is skipped by
  // its 64-bit size and the next header is found after it.
  const struct {
    const char* what;
    std::string header;
    uint64_t size;
  } cases[] = {
      {"base-256 size", Header({.name = "big.bin", .size = Base256(kHuge, 12)}), kHuge},
      {"largest octal size", Header({.name = "big.bin", .size = Octal(077777777777, 12)}),
       077777777777},
      {"extended header size",
       Extended('x', {{"size", std::to_string(kHuge)}}) +
           Header({.name = "big.bin", .size = Octal(0, 12)}),
       kHuge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t data_end = c.header.size() + (c.size + kBlock - 1) / kBlock * kBlock;
    WriteSparse("big.tar", {{0, c.header}, {data_end, File("after.txt", "after") + End()}});
    if (HaveTool("tar")) {
      // GNU tar reads the built archive the same way.
      std::string out;
      ASSERT_EQ(RunCommand("tar -tvf " + ShellQuote(Path("big.tar")), &out), 0) << out;
      EXPECT_NE(out.find(std::to_string(c.size) + " "), std::string::npos) << out;
      EXPECT_NE(out.find("after.txt"), std::string::npos) << out;
    }
    EXPECT_EQ(Pack("big.tar"),
              (std::vector<std::string>{ArchiveLine("big.tar", FileSize("big.tar")),
                                        Line("big.tar\\after.txt", 5),
                                        Line("big.tar\\big.bin", c.size)}));
  }
}

// ---------------------------------------------------------------------------------------------
// Built archives

TEST_F(TarListerTest, HeadersAndTheirQuirks) {
  const std::string long_name = std::string(9000, 'l');
  const struct {
    const char* what;
    std::string archive;
    std::vector<std::string> lines;  // below the archive's own line
  } cases[] = {
      {"a checksum of signed bytes",
       Header({.name = "\xE4.txt", .checksum = Checksum::kSigned}) + End(),
       {Line(Ansi("t.tar\\\xC3\xA4.txt"), 0)}},
      {"a wrong checksum or none: the block is passed over",
       Header({.name = "wrong", .checksum = Checksum::kWrong}) +
           Header({.name = "none", .checksum = Checksum::kNoDigits}) + File("ok.txt", "ok") + End(),
       {Line("t.tar\\ok.txt", 2)}},
      {"the first zero block ends the archive",
       File("a", "a") + std::string(kBlock, '\0') + File("b", "b") + End(),
       {Line("t.tar\\a", 1)}},
      {"a directory carries no data, whatever its size field says",
       Header({.name = "old_dir/", .type = '\0', .size = Octal(1, 12)}) +
           Header({.name = "dir", .type = '5', .size = Octal(1024, 12)}) + File("next", "n") +
           End(),
       {Line("t.tar\\dir\\", 0), Line("t.tar\\next", 1), Line("t.tar\\old_dir\\", 0)}},
      {"a hard link has no data and the size of its target, or 0 when the target is not listed",
       File("dir/target", "12345") +
           Header({.name = "hard", .type = '1', .size = Octal(5, 12), .linkname = "/dir/target"}) +
           Header({.name = "lost", .type = '1', .size = Octal(5, 12), .linkname = "elsewhere"}) +
           File("next", "n") + End(),
       {Line("t.tar\\dir\\", 0), Line("t.tar\\dir\\target", 5), Line("t.tar\\hard", 5),
        Line("t.tar\\lost", 0), Line("t.tar\\next", 1)}},
      {"a symbolic link has no data and size 0, whatever its size field says",
       Header({.name = "sym", .type = '2', .size = Octal(600, 12), .linkname = "next"}) +
           File("next", "n") + End(),
       {Line("t.tar\\next", 1), Line("t.tar\\sym", 0)}},
      {"a volume label and extended headers are no entries",
       Header({.name = "label", .type = 'V'}) + Extended('x', {{"comment", "c"}}) +
           Extended('g', {}) + File("a", "a") + End(),
       {Line("t.tar\\a", 1)}},
      {"times outside the DOS range",
       Header({.name = "1970", .mtime = Octal(0, 12)}) +
           Header({.name = "1969", .mtime = Base256(-86400, 12)}) +
           Header({.name = "2200", .mtime = Octal(7258118400, 12)}) + End(),
       {LineAt("t.tar\\1969", 0, kFirstDosTime), LineAt("t.tar\\1970", 0, kFirstDosTime),
        LineAt("t.tar\\2200", 0, kLastDosTime)}},
      {"base-256 size",
       Header({.name = "b256", .size = Base256(600, 12)}) + Data(std::string(600, 'x')) +
           File("next", "n") + End(),
       {Line("t.tar\\b256", 600), Line("t.tar\\next", 1)}},
      {"a sparse member's extension blocks and data are skipped",
       Header({.name = "sparse",
               .type = 'S',
               .size = Octal(kBlock, 12),
               .isextended = 1,
               .realsize = Octal(1 << 20, 12)}) +
           std::string(504, '\0') + "\x01" + std::string(7, '\0') + std::string(kBlock, '\0') +
           Data(std::string(kBlock, 's')) + File("next", "n") + End(),
       {Line("t.tar\\next", 1), Line("t.tar\\sparse", 1 << 20)}},
      {"a long name is cut to the path limit; a long link is not listed",
       Header({.name = "././@LongLink", .type = 'L', .size = Octal(long_name.size() + 1, 12)}) +
           Data(long_name + '\0') +
           Header({.name = "././@LongLink", .type = 'K', .size = Octal(4, 12)}) + Data("tgt") +
           Header({.name = "short", .type = '2', .linkname = "x"}) + End(),
       {Line(("t.tar\\" + long_name).substr(0, kMaxPathLength), 0)}},
      {"the prefix field, which a GNU header does not have (its times are there)",
       Header({.name = "name", .prefix = "pre/fix"}) +
           Header({.name = "gnu", .prefix = "14260562710", .gnu_magic = true}) + End(),
       {Line("t.tar\\gnu", 0), Line("t.tar\\pre\\", 0), Line("t.tar\\pre\\fix\\", 0),
        Line("t.tar\\pre\\fix\\name", 0)}},
      {"leading slashes are dropped",
       File("/abs/name", "") + File("//twice", "") + End(),
       {Line("t.tar\\abs\\", 0), Line("t.tar\\abs\\name", 0), Line("t.tar\\twice", 0)}},
      {"a name that is not UTF-8 is 8-bit text (Latin-1 here)",
       File("caf\xE9.txt", "") + File("\xC3\xA9t\xC3\xA9", "") + End(),
       {Line(Ansi("t.tar\\caf\xC3\xA9.txt"), 0), Line(Ansi("t.tar\\\xC3\xA9t\xC3\xA9"), 0)}},
      {"characters no list line can hold", File("a\tb\nc", "") + End(), {Line("t.tar\\a?b?c", 0)}},
      {"an empty name is not listed",
       File("", "") + File("/", "") + File("kept", "") + End(),
       {Line("t.tar\\kept", 0)}},
      {"a size past the end of the input ends the archive",
       File("a", "a") + Header({.name = "big", .size = Octal(077777777777, 12)}) +
           File("swallowed", "s") + End(),
       {Line("t.tar\\a", 1), Line("t.tar\\big", 077777777777)}},
      {"a long name of a hostile size ends the archive",
       File("a", "a") + Header({.name = "L", .type = 'L', .size = Base256(INT64_MAX, 12)}) +
           File("swallowed", "s"),
       {Line("t.tar\\a", 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTar("t.tar", c.archive);
    std::vector<std::string> expected = {ArchiveLine("t.tar", c.archive.size())};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pack("t.tar"), expected);
  }

  // An archive that starts with a zero block holds nothing: it is written as a file.
  WriteTar("empty.tar", End());
  EXPECT_EQ(Pack("empty.tar"), std::vector<std::string>{Line("empty.tar", 2 * kBlock)});
}

TEST_F(TarListerTest, ExtendedHeaders) {
  const std::string long_path = std::string(150, 'p') + "/\xC3\xA4" + std::string(150, 'q');
  const struct {
    const char* what;
    std::string archive;
    std::vector<std::string> lines;  // below the archive's own line, parents left out
  } cases[] = {
      {"path, in UTF-8 and of any length, instead of the header's name",
       Extended('x', {{"path", long_path}}) + File("cut-short-name", "abc") + End(),
       {Line("t.tar\\" + std::string(150, 'p') + "\\", 0),
        Line(Ansi("t.tar\\" + std::string(150, 'p') + "\\\xC3\xA4" + std::string(150, 'q')), 3)}},
      {"size instead of the header's, and the data skipped by it",
       Extended('x', {{"size", "600"}}) + File("sized", "") + Data(std::string(600, 'z')) +
           File("next", "n") + End(),
       {Line("t.tar\\next", 1), Line("t.tar\\sized", 600)}},
      {"global mtime for all that follow; an entry's own wins; an empty own value restores the "
       "header's",
       Extended('g', {{"mtime", "1500000000.25"}}) + File("g1", "") +
           Extended('x', {{"mtime", "1600000000"}}) + File("own", "") +
           Extended('x', {{"mtime", ""}}) + File("header", "") + File("g2", "") + End(),
       {LineAt("t.tar\\g1", 0, "2017.7.14\t4:40.0"), LineAt("t.tar\\g2", 0, "2017.7.14\t4:40.0"),
        Line("t.tar\\header", 0), LineAt("t.tar\\own", 0, "2020.9.13\t14:26.40")}},
      {"a negative mtime",
       Extended('x', {{"mtime", "-100.5"}}) + File("neg", "") + End(),
       {LineAt("t.tar\\neg", 0, kFirstDosTime)}},
      {"an entry's values are its own",
       Extended('x', {{"path", "first"}, {"size", "1"}}) + File("a", "1") + File("second", "") +
           End(),
       {Line("t.tar\\first", 1), Line("t.tar\\second", 0)}},
      {"a malformed record ends the header; what came before stays",
       Header({.name = "PaxHeaders/x", .type = 'x', .size = Octal(24, 12)}) +
           Data("13 path=kept\nxx garbage\n") + File("header", "") + End(),
       {Line("t.tar\\kept", 0)}},
      {"names that are not UTF-8, with or without a header that says they are raw, are 8-bit text",
       Extended('x', {{"path", "\xFC.txt"}}) + File("a", "") +
           Extended('x', {{"hdrcharset", "BINARY"}, {"path", "\xFC.bin"}}) + File("b", "") + End(),
       {Line(Ansi("t.tar\\\xC3\xBC.txt"), 0), Line(Ansi("t.tar\\\xC3\xBC.bin"), 0)}},
      {"of several extended headers before an entry the last one holds",
       Extended('x', {{"path", "first"}, {"size", "1"}}) + Extended('x', {{"path", "second"}}) +
           File("a", "") + File("next", "") + End(),
       {Line("t.tar\\next", 0), Line("t.tar\\second", 0)}},
      {"GNU's sparse name and real size",
       Extended('x', {{"GNU.sparse.major", "1"},
                      {"GNU.sparse.name", "real.bin"},
                      {"GNU.sparse.realsize", "1048576"}}) +
           File("./GNUSparseFile.1/real.bin", "map") + End(),
       {Line("t.tar\\real.bin", 1048576)}},
      {"a sparse file is skipped by its map, even where the size says the real size",
       Extended('x', {{"size", "1048576"},
                      {"GNU.sparse.major", "1"},
                      {"GNU.sparse.name", "s.bin"},
                      {"GNU.sparse.realsize", "1048576"}}) +
           Header({.name = "GNUSparseFile.0/s.bin", .size = Octal(2 * kBlock, 12)}) +
           Data("1\n1048572\n4\n") + Data("data") + File("next", "n") + End(),
       {Line("t.tar\\next", 1), Line("t.tar\\s.bin", 1048576)}},
      {"an extended header with no entry after it",
       File("a", "") + Extended('x', {{"path", "p"}}) + End(),
       {Line("t.tar\\a", 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTar("t.tar", c.archive);
    std::vector<std::string> expected = {ArchiveLine("t.tar", c.archive.size())};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pack("t.tar"), expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Streams

TEST_F(TarListerTest, StreamsInTinyPiecesListTheSame) {
  const std::string archive = StreamArchive();
  WriteTar("plain.tar", archive);
  const std::vector<std::string> expected = Pack("plain.tar");
  ASSERT_EQ(expected.size(), 6u) << ::testing::PrintToString(expected);
  for (const size_t chunk : {1, 7, 511, 513, 4096}) {
    SCOPED_TRACE(chunk);
    io::MemoryStream stream(io::AsBytes(archive), chunk);
    std::vector<std::string> lines = PackStream(archive, stream);
    for (std::string& line : lines)
      line.replace(0, 10, "plain.tar");  // "stream.tar" -> "plain.tar"
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(TarListerTest, AFailedReadEndsTheInput) {
  // 24 entries of one block each; the read after the first fill fails. The entries of the first
  // fill are listed once, and nothing that the stream would hand out after its failure.
  std::string archive;
  for (int i = 0; i < 24; ++i) archive += Header({.name = "e" + std::to_string(100 + i)});
  archive += End();
  for (const size_t fail_at : {size_t{0}, 8 * kBlock, 8 * kBlock + 100}) {
    SCOPED_TRACE(fail_at);
    FailingStream stream(archive, fail_at);
    const std::vector<std::string> lines = PackStream(archive, stream);
    const size_t listed = fail_at / kBlock;
    ASSERT_EQ(lines.size(), listed == 0 ? 1 : listed + 1) << ::testing::PrintToString(lines);
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], Line("stream.tar\\e" + std::to_string(99 + i), 0));
    }
  }
}

TEST_F(TarListerTest, CompressionIsTakenFromTheContent) {
  LUMATREE_REQUIRE_TOOL("gzip", "gzip");
  LUMATREE_REQUIRE_TOOL("bzip2", "bzip2");
  const std::string first = File("one", "1") + File("two", "22");
  const std::string second = File("three", "333") + End();
  WriteFile(Path("part1"), first);
  WriteFile(Path("part2"), second);
  WriteFile(Path("whole"), first + second);
  // Concatenated members and streams, as parallel compressors write them.
  ASSERT_TRUE(Shell(dir_.path(),
                    "gzip -c part1 > multi.tgz && gzip -c part2 >> multi.tgz &&"
                    " bzip2 -c part1 > multi.tar.bz2 && bzip2 -c part2 >> multi.tar.bz2 &&"
                    " gzip -c whole > gzip-named.tar && cp whole plain-named.tgz &&"
                    " gzip -c whole > gzip-named.tar.bz2 &&"
                    " bzip2 -c whole > bzip2.tbz && printf 'padding' >> bzip2.tbz"));
  const struct {
    const char* name;
    bool listed;
  } cases[] = {
      {"multi.tgz", true},       {"multi.tar.bz2", true}, {"gzip-named.tar", true},
      {"plain-named.tgz", true}, {"bzip2.tbz", true},     {"gzip-named.tar.bz2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetTime(c.name, kMtime);
    const std::string a = c.name;
    EXPECT_EQ(Pack(c.name), c.listed ? (std::vector<std::string>{
                                           ArchiveLine(a, FileSize(a)), Line(a + "\\one", 1),
                                           Line(a + "\\three", 3), Line(a + "\\two", 2)})
                                     : std::vector<std::string>{Line(a, FileSize(a))});
  }
}

TEST_F(TarListerTest, EachArchiveStartsAfresh) {
  // The first archive stops inside a long name and inside an entry's data; the second is whole.
  WriteTar("first.tar", File("a", "a") + Extended('g', {{"path", "global"}}) +
                            Header({.name = "L", .type = 'L', .size = Octal(2000, 12)}) + "x");
  WriteTar("second.tar", File("b", "b") + End());
  EXPECT_EQ(Pack(std::vector<std::string>{"first.tar", "second.tar"}),
            (std::vector<std::string>{
                ArchiveLine("first.tar", FileSize("first.tar")), Line("first.tar\\a", 1),
                ArchiveLine("second.tar", FileSize("second.tar")), Line("second.tar\\b", 1)}));
}

// ---------------------------------------------------------------------------------------------
// The shared samples against GNU tar's listing: names, sizes and times.

// GNU tar shows bytes it cannot print as \ooo and a backslash as \\.
std::string Unescape(const std::string& text) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
        octal(text[i + 3])) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DosTimeColumns(int64_t unix_time) {
  const DosTimeFields f = UnpackDosTime(DosTimeOfFileTime(unix_time));
  return std::to_string(f.year) + "." + std::to_string(f.month) + "." + std::to_string(f.day) +
         "\t" + std::to_string(f.hour) + ":" + std::to_string(f.minute) + "." +
         std::to_string(f.second);
}

// The list lines below the archive that GNU tar's listing (tar -tvv --full-time, times in UTC)
// of a reference file stands for, parents that only deeper entries name included. GNU tar shows
// names as stored, which the list holds decoded as every Unix name is, and a hard link with size
// 0, which the list gives the size of its target.
std::vector<std::string> ExpectedFromGnuTar(const std::string& ref, const std::string& archive) {
  const size_t start = ref.find("### $ tar --full-time");
  const size_t end = ref.find("### exit=", start);
  std::istringstream section(ref.substr(start, end - start));
  static const std::regex kEntry(
      R"(^([-dlhbcpSVMN])\S{9}\s+\S+\s+(\d+)\s+(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)(\.\d+)?\s(.*)$)");
  std::map<std::string, std::string> lines;
  std::map<std::string, std::string> sizes;
  std::string line;
  while (std::getline(section, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kEntry)) continue;
    const char type = m[1].str()[0];
    if (type == 'V') continue;  // a volume label is no entry
    std::string name = m[10];
    std::string size = type == 'd' ? "0" : m[2].str();
    if (type == 'l') name = name.substr(0, name.find(" -> "));
    if (type == 'h') {
      const size_t to = name.find(" link to ");
      size = sizes[listers::UnixNameToAnsi(Unescape(name.substr(to + 9)))];
      name = name.substr(0, to);
    }
    name = listers::UnixNameToAnsi(Unescape(name));
    sizes[name] = size;
    for (char& c : name) c = c == '/' ? '\\' : c;
    if (type == 'd' && !name.ends_with("\\")) name += '\\';
    struct tm tm = {};
    tm.tm_year = std::stoi(m[3]) - 1900;
    tm.tm_mon = std::stoi(m[4]) - 1;
    tm.tm_mday = std::stoi(m[5]);
    tm.tm_hour = std::stoi(m[6]);
    tm.tm_min = std::stoi(m[7]);
    tm.tm_sec = std::stoi(m[8]);
    const std::string time = DosTimeColumns(timegm(&tm));
    const std::string path = archive + "\\" + name;
    for (size_t slash = path.find('\\', archive.size() + 1); slash < path.size() - 1;
         slash = path.find('\\', slash + 1)) {
      lines.emplace(path.substr(0, slash + 1), "\t0\t" + time);
    }
    lines[path] = "\t" + size + "\t" + time;
  }
  std::vector<std::string> out;
  for (const auto& [path, columns] : lines) out.push_back(path + columns);
  return out;
}

TEST_F(TarListerTest, SharedSamplesMatchGnuTarsListing) {
  std::string why;
  const std::string samples = SharedFixturesDir(&why);
  if (samples.empty()) GTEST_SKIP() << why;
  const struct {
    const char* sample;
    // Lines where this lister differs from GNU tar by design, in place of GNU tar's.
    std::vector<std::string> instead;
  } cases[] = {
      {"empty.tar", {}},
      {"gnu_base256_uid.tar", {}},
      {"gnu_cp866_names.tar", {}},
      {"gnu_longname_longlink.tar", {}},
      {"gnu_sparse_old_1_13.tar", {}},
      {"gnu_sparse_pax_0_0.tar", {}},
      {"gnu_sparse_pax_0_1.tar", {}},
      {"gnu_sparse_pax_1_0.tar", {}},
      {"gnu_volume_label.tar", {}},
      {"oldgnu_b256_uidgid.tar.gz", {}},
      {"pax_global_header.tar", {}},
      {"pax_hdrcharset_names.tar", {}},
      {"pax_local_links.tar", {}},
      {"pax_negative_mtime.tar", {}},
      {"tar_bzip2.tar.bz2", {}},
      {"tar_gzip.tgz", {}},
      {"ustar_cp866_names.tar", {}},
      // Directories carry no data: GNU tar takes this old directory's size field for data and
      // loses the next header in it.
      {"v7_directory.tar",
       {"v7_directory.tar\\directory1\\\t0\t1980.1.1\t0:0.0",
        "v7_directory.tar\\directory2\\\t0\t1980.1.1\t0:0.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string name = c.sample;
    std::remove(Path(name).c_str());
    ASSERT_TRUE(LinkFile(samples + "/tar/" + name, Path(name)));
    std::vector<std::string> expected =
        c.instead.empty()
            ? ExpectedFromGnuTar(ReadFile(samples + "/tar/" + name + ".ref.txt"), name)
            : c.instead;
    std::vector<std::string> lines = Pack(name);
    ASSERT_FALSE(lines.empty());
    if (expected.empty()) {
      EXPECT_EQ(lines.size(), 1u);  // nothing listed: the archive is a file line
      EXPECT_FALSE(lines[0].starts_with(name + "\\")) << lines[0];
      continue;
    }
    lines.erase(lines.begin());  // the archive's own line, with the link's time
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
}  // namespace lumatree::testing
