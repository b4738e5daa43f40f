// What every lister owes the pack driver, run over a small sample of each format: a cut archive
// lists only what the whole one holds, a changed byte anywhere keeps the walk within the archive
// and ends it, and a cancel in the middle stops the lister at once and cancels the whole pack.
// The sanitizer build runs this too, so a read past a buffer fails here.
//
// A lister joins with one format struct in Formats below:
//   kFile          the name the sample is packed under
//   Sample()       a small archive of kEntries entries (empty when the tool that makes it is
//   missing) List(bytes)    the number of entries the lister inserts for these bytes kCuts what a
//   prefix of the sample may list (CutRule) FirstDamaged   the first byte worth changing;
//   MostAfterDamage the most a damaged sample lists kStep          every how many bytes to cut and
//   damage (1 but for large samples)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive_builders.h"
#include "discimage/disc_image_lister.h"
#include "discimage/image_builder.h"
#include "lister_test_util.h"
#include "listers/listers.h"
#include "listfile/list_tree.h"
#include "lumatree/packer_api.h"

namespace lumatree::testing {
namespace {

enum class CutRule {
  kGrows,         // read front to back: a longer prefix never lists fewer
  kAllOrNothing,  // a directory read as a whole: all entries or none
  kNeedsTheEnd,   // a directory found from the end: nothing before EndNeeded(), then at most all
};

// Bytes written to a file and listed through the lister's file form (the compressed TAR kinds
// read their file through the decompressor).
int ListAsFile(ModuleState& state, std::string_view bytes, const char* name, int32_t kind,
               ArchiveLister lister) {
  static TempDir dir;  // removed when the suite ends
  const std::string path = dir.File(name);
  WriteFile(path, std::string(bytes));
  ArchiveToList archive;
  archive.path = platform::CorePath(path);
  archive.kind = kind;
  return lister(state, archive);
}

// The sample compressed by a tool; empty when the tool is missing.
std::string Compressed(const std::string& bytes, const char* tool) {
  if (!HaveTool(tool)) return {};
  TempDir dir;
  WriteFile(dir.File("in"), bytes);
  std::string out;
  if (RunCommand(std::string(tool) + " -c " + ShellQuote(dir.File("in")) + " > " +
                     ShellQuote(dir.File("out")),
                 &out) != 0) {
    return {};
  }
  return ReadFile(dir.File("out"));
}

// What most formats share: cut and damaged at every byte from the first.
struct EveryByte {
  static constexpr size_t kStep = 1;
  static size_t FirstDamaged(const std::string&) { return 0; }
};

// The lister's form that walks bytes in memory.
template <int (*kLister)(ModuleState&, io::RandomAccessSource&)>
int FromMemory(ModuleState& state, std::string_view bytes) {
  io::MemorySource source(io::AsBytes(bytes));
  return kLister(state, source);
}

struct AceFormat : EveryByte {
  static constexpr const char* kFile = "t.ace";
  static constexpr int kEntries = 3;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::ace;
    return Main() + File({.name = "dir", .attributes = 0x10}) +
           File({.name = "dir\\a.txt", .data = "packed", .unpacked = 5}) + Other(2, "recovery") +
           File({.name = "b.txt", .data = "b"});
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListAceSource>(state, bytes);
  }
  static int MostAfterDamage(const std::string&) { return 3; }
};

struct ArjFormat : EveryByte {
  static constexpr const char* kFile = "t.arj";
  static constexpr int kEntries = 3;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::arj;
    return Main() + Header({.type = kTypeDirectory, .name = "dir"}) +
           Header({.name = "dir/a.txt", .data = "alpha", .original = 5}) +
           Header({.type = kTypeVolumeLabel, .name = "L"}) +
           Header({.name = "b.txt", .data = "b", .original = 1}) + End();
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListArjSource>(state, bytes);
  }
  static int MostAfterDamage(const std::string&) { return 3; }
};

struct CabFormat : EveryByte {
  static constexpr const char* kFile = "t.cab";
  static constexpr int kEntries = 3;
  static constexpr CutRule kCuts = CutRule::kAllOrNothing;
  static std::string Sample() {
    return builders::cab::Build({.files = {{"dir\\a.txt", 5}, {"b.txt", 2}, {"c", 1}}});
  }
  static int List(ModuleState& state, std::string_view bytes) {
    io::MemorySource source(io::AsBytes(bytes));
    return ListCabSource(state, source, [](std::string_view) { return nullptr; });
  }
  // A damaged file count may claim up to 65535 files, each of which may then be read.
  static int MostAfterDamage(const std::string&) { return 0xFFFF; }
};

struct RarFormat : EveryByte {
  static constexpr const char* kFile = "t.rar";
  static constexpr int kEntries = 4;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::rar;
    return Rar(
        {FileBlock({.name = "dir", .attributes = 0x10}),
         FileBlock({.name = "dir\\a.txt", .data = "alpha"}), ServiceBlock(0x7A, "CMT"),
         OldSubBlock(0x0102, "TEXTttxt", "mac data"),
         FileBlock({.name = std::string("???\0", 4) + "\x04\x55\x3F\x40\x38", .flags = 0x200}),
         FileBlock({.name = "big", .data = "12", .high_unpacked = 1})});
  }
  static int List(ModuleState& state, std::string_view bytes) {
    io::MemorySource source(io::AsBytes(bytes));
    return ListRarSource(state, source, kFile, {});
  }
  // A changed byte may turn the comment's data into one more header.
  static int MostAfterDamage(const std::string&) { return 5; }
};

// The first volume of a RAR set, listed with the next volume beside it: however the first is cut
// or damaged, the set goes on into the next, whose files are listed after what the first gave.
struct RarVolumeSetFormat : EveryByte {
  static constexpr const char* kFile = "t.part1.rar";
  static constexpr int kEntries = 4;  // a.txt and big.bin, then c.txt and d.txt
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::rar;
    return Volume(
        {FileBlock({.name = "a.txt", .data = "alpha"}), ServiceBlock(0x7A, "CMT"),
         FileBlock({.name = "big.bin", .data = "AAAA", .flags = kSplitAfter, .unpacked = 8})},
        kMainNewNumbering | kMainFirstVolume, false);
  }
  static int List(ModuleState& state, std::string_view bytes) {
    using namespace builders::rar;
    static const std::string next = Volume(
        {FileBlock({.name = "big.bin", .data = "BBBB", .flags = kSplitBefore, .unpacked = 8}),
         FileBlock({.name = "c.txt", .data = "c"}), FileBlock({.name = "d.txt", .data = "d"})},
        kMainNewNumbering, true);
    io::MemorySource source(io::AsBytes(bytes));
    return ListRarSource(state, source, kFile,
                         [](std::string_view name) -> std::unique_ptr<io::RandomAccessSource> {
                           if (name != "t.part2.rar") return nullptr;
                           return std::make_unique<io::MemorySource>(io::AsBytes(next));
                         });
  }
  // What RarFormat's comment may add, on top of the next volume's two files.
  static int MostAfterDamage(const std::string&) { return 5; }
};

// The same for RAR 5, which libarchive reads across the volumes as one stream: a first volume cut
// short runs on into the next one's bytes, which must end the walk, not mislead it.
struct Rar5VolumeSetFormat : EveryByte {
  static constexpr const char* kFile = "t.part1.rar";
  static constexpr int kEntries = 4;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::rar5;
    return Volume(0,
                  {File({.name = "a.txt", .data = "alpha"}),
                   File({.name = "big.bin", .data = "AAAA", .unpacked = 8, .flags = kSplitAfter})},
                  false);
  }
  static int List(ModuleState& state, std::string_view bytes) {
    using namespace builders::rar5;
    static const std::string next =
        Volume(1,
               {File({.name = "big.bin", .data = "BBBB", .unpacked = 8, .flags = kSplitBefore}),
                File({.name = "c.txt", .data = "c"}), File({.name = "d.txt", .data = "d"})},
               true);
    io::MemorySource source(io::AsBytes(bytes));
    return ListRarSource(state, source, kFile,
                         [](std::string_view name) -> std::unique_ptr<io::RandomAccessSource> {
                           if (name != "t.part2.rar") return nullptr;
                           return std::make_unique<io::MemorySource>(io::AsBytes(next));
                         });
  }
  // Every RAR 5 header carries a CRC-32: a changed byte ends the walk or changes nothing.
  static int MostAfterDamage(const std::string&) { return kEntries; }
};

// Any header fills a block of its own.
int TarBlocks(const std::string& tar) {
  return static_cast<int>(tar.size() / builders::tar::kBlock);
}

struct TarFormat : EveryByte {
  static constexpr const char* kFile = "t.tar";
  static constexpr int kEntries = 4;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() { return builders::tar::StreamArchive(); }
  static int List(ModuleState& state, std::string_view bytes) {
    io::MemorySource source(io::AsBytes(bytes));
    io::SourceStream stream(source);
    return ListTarStream(state, stream);
  }
  static int MostAfterDamage(const std::string& sample) { return TarBlocks(sample); }
};

struct TarGzipFormat : EveryByte {
  static constexpr const char* kFile = "t.tgz";
  static constexpr int kEntries = 4;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() { return Compressed(builders::tar::StreamArchive(), "gzip"); }
  static int List(ModuleState& state, std::string_view bytes) {
    return ListAsFile(state, bytes, kFile, kKindTarGzip, ListTar);
  }
  // Damaged deflate data may inflate to anything, up to deflate's largest ratio.
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() * 1032 / builders::tar::kBlock);
  }
};

struct TarBzip2Format : EveryByte {
  static constexpr const char* kFile = "t.tbz2";
  static constexpr int kEntries = 4;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() { return Compressed(builders::tar::StreamArchive(), "bzip2"); }
  static int List(ModuleState& state, std::string_view bytes) {
    return ListAsFile(state, bytes, kFile, kKindTarBzip2, ListTar);
  }
  // A damaged bzip2 block that still decodes holds at most 900 kB.
  static int MostAfterDamage(const std::string&) {
    return static_cast<int>(900'000 / builders::tar::kBlock);
  }
};

struct ZipFormat : EveryByte {
  static constexpr const char* kFile = "t.zip";
  static constexpr int kEntries = 3;
  // A cut loses the end record: the members the local headers before the cut hold whole are
  // listed, and all of them once the end record is whole.
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::zip;
    return BuildZip({{.name = "dir/", .made_by = kMadeByUnix},
                     {.name = "dir/a.txt",
                      .size = 5,
                      .data = "alpha",
                      .extra = UnicodePathExtra("dir/a.txt", "dir/\xC3\xA4.txt")},
                     {.name = "b.txt", .size = 3, .data = "bee", .flags = kUtf8Flag}})
        .Bytes();
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListZipSource>(state, bytes);
  }
  // A changed byte in a local header leaves the directory to be read; one in the directory or the
  // end record may leave the local headers, which hold the same three members.
  static int MostAfterDamage(const std::string&) { return 3; }
};

// An archive whose writer stopped before the central directory: its local headers are read,
// members with sizes in data descriptors (with and without their signature, and in Zip64 form)
// among them.
struct ZipLocalsFormat : EveryByte {
  static constexpr const char* kFile = "locals.zip";
  static constexpr int kEntries = 4;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::zip;
    const std::string whole =
        BuildZip(
            {{.name = "dir/"},
             {.name = "dir/a.txt", .size = 5, .data = "alpha", .descriptor = Descriptor::kSigned},
             {.name = "b.txt", .size = 3, .data = "bee", .descriptor = Descriptor::kUnsigned},
             {.name = "\xC3\xA4.txt",
              .size = 2,
              .data = "z6",
              .flags = kUtf8Flag,
              .descriptor = Descriptor::kSigned,
              .zip64 = true}})
            .Bytes();
    return whole.substr(0, whole.find("PK\x01\x02"));
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListZipSource>(state, bytes);
  }
  // The members' data holds no header signature: a changed byte can only end the walk sooner.
  static int MostAfterDamage(const std::string&) { return 4; }
};

// The last part of a split set, whose central directory is all in it: listed from it alone through
// a view of the directory with end records of one disk.
struct ZipSplitFormat : EveryByte {
  static constexpr const char* kFile = "split.zip";
  static constexpr int kEntries = 3;
  static constexpr CutRule kCuts = CutRule::kNeedsTheEnd;
  static std::string Sample() {
    using namespace builders::zip;
    return BuildSplitZip({{.name = "dir/", .made_by = kMadeByUnix},
                          {.name = "dir/a.txt", .size = 150, .data = "alpha"},
                          {.name = "b.txt", .size = 150, .data = "bee", .flags = kUtf8Flag}},
                         {.part_size = 200})
        .parts.back();
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListZipSource>(state, bytes);
  }
  static size_t EndNeeded(const std::string& sample) { return sample.rfind("PK\x05\x06") + 4; }
  // A damaged end record may name any part of the directory it holds: every entry is a central
  // header of at least 46 bytes.
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() / 46);
  }
};

// A sample made by a tool over a small tree: dir/, dir/a.txt and b.txt (three entries) in the
// folder "t", and the command's output file "out" read back. Empty when the tool is missing; a
// tool that fails fails the test.
std::string ToolMade(const char* tool, const std::string& command) {
  if (!HaveTool(tool)) return {};
  TempDir dir;
  std::string out;
  const int status = RunCommand("cd " + ShellQuote(dir.path()) +
                                    " && mkdir -p t/dir && printf alpha > t/dir/a.txt && printf "
                                    "bee > t/b.txt && cd t && { " +
                                    command + " ; } 2>&1",
                                &out);
  if (status != 0 || !FileExists(dir.File("out"))) {
    ADD_FAILURE() << command << "\n" << out;
    return {};
  }
  return ReadFile(dir.File("out"));
}

struct SevenZipFormat : EveryByte {
  static constexpr const char* kFile = "t.7z";
  static constexpr int kEntries = 3;
  // The database lies at the end, under a CRC: a cut lists nothing, the whole all.
  static constexpr CutRule kCuts = CutRule::kAllOrNothing;
  static std::string Sample() {
    return ToolMade("7zz", "7zz a -bd -bso0 ../out.7z dir b.txt && mv ../out.7z ../out");
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListSevenZipSource>(state, bytes);
  }
  // Both headers and the packed database are under CRCs: a changed byte lists all or nothing.
  static int MostAfterDamage(const std::string&) { return kEntries; }
};

// The TAR walk over a decompressed stream: a cut ends the stream where it was cut, damage where
// the decoder notices it.
template <int kSample>
struct CompressedTarFormat : EveryByte {
  static constexpr const char* kFile = kSample == 0 ? "t.tar.xz" : "t.tar.zst";
  static constexpr int kEntries = 4;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    return Compressed(builders::tar::StreamArchive(), kSample == 0 ? "xz" : "zstd");
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListCompressedTarSource>(state, bytes);
  }
  // Damaged data may decode to anything before a check notices; every 512 bytes are at most one
  // entry, and neither decoder turns a byte into more than a few thousand.
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() * 8000 / builders::tar::kBlock);
  }
};

struct CpioFormat : EveryByte {
  static constexpr const char* kFile = "t.cpio";
  static constexpr int kEntries = 3;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    return ToolMade("cpio", "find dir b.txt | cpio -o -H newc > ../out");
  }
  static int List(ModuleState& state, std::string_view bytes) {
    io::MemorySource source(io::AsBytes(bytes));
    return ListLibarchiveSource(state, source, kKindCpio);
  }
  // A damaged header may be read as any of cpio's forms, the smallest of which takes 26 bytes.
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() / 26);
  }
};

struct LhaFormat : EveryByte {
  static constexpr const char* kFile = "t.lzh";
  static constexpr int kEntries = 4;  // README.TXT, DOCS\A.TXT, photos\, photos.jpg
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    using namespace builders::lha;
    return Level0("README.TXT", "read me") + Level0("DOCS\\A.TXT", "alpha") +
           Level2("-lhd-", "", "photos", "") + Level2("-lh0-", "photos\xFF", "b.jpg", "jpeg") +
           std::string(1, '\0');
  }
  static int List(ModuleState& state, std::string_view bytes) {
    io::MemorySource source(io::AsBytes(bytes));
    return ListLibarchiveSource(state, source, kKindLha);
  }
  // Every header takes at least 22 bytes.
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() / 22);
  }
};

struct XarFormat : EveryByte {
  static constexpr const char* kFile = "t.xar";
  static constexpr int kEntries = 3;
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    return ToolMade("bsdtar", "bsdtar --format xar -cf ../out dir b.txt");
  }
  static int List(ModuleState& state, std::string_view bytes) {
    io::MemorySource source(io::AsBytes(bytes));
    return ListLibarchiveSource(state, source, kKindXar);
  }
  // The table of contents is deflated under a checksum: damage there lists nothing; elsewhere it
  // changes nothing.
  static int MostAfterDamage(const std::string&) { return kEntries; }
};

struct DebFormat : EveryByte {
  static constexpr const char* kFile = "t.deb";
  static constexpr int kEntries = 3;  // usr\, usrin\, usrin\demo
  static constexpr CutRule kCuts = CutRule::kGrows;
  static std::string Sample() {
    return ToolMade("dpkg-deb",
                    "mkdir -p p/DEBIAN p/usr/bin && printf 'Package: d\nVersion: 1\n"
                    "Architecture: all\nMaintainer: a <a@b.c>\nDescription: d\n' > "
                    "p/DEBIAN/control && printf x > p/usr/bin/demo && dpkg-deb -Zxz --build p "
                    "../out >/dev/null");
  }
  static int List(ModuleState& state, std::string_view bytes) {
    return FromMemory<ListDebSource>(state, bytes);
  }
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() * 8000 / builders::tar::kBlock);
  }
};

struct RpmFormat {
  static constexpr const char* kFile = "t.rpm";
  static constexpr int kEntries = 3;  // usr\share\d\, usr\share\d.txt, usr\share\d.txt
  static constexpr CutRule kCuts = CutRule::kGrows;
  static constexpr size_t kStep = 7;  // a package's header alone is several kB
  static size_t FirstDamaged(const std::string&) { return 0; }
  static std::string Sample() {
    return ToolMade("rpmbuild",
                    "mkdir -p r/SPECS && printf '%s\n' 'Name: d' 'Version: 1' 'Release: 1' "
                    "'Summary: d' 'License: MIT' 'BuildArch: noarch' '%description' 'd' "
                    "'%install' 'mkdir -p %{buildroot}/usr/share/d' "
                    "'printf a > %{buildroot}/usr/share/d/a.txt' "
                    "'printf b > %{buildroot}/usr/share/d/b.txt' '%files' '/usr/share/d' > "
                    "r/SPECS/d.spec && rpmbuild --quiet --define \"_topdir $PWD/r\" -bb "
                    "r/SPECS/d.spec >/dev/null && cp r/RPMS/noarch/d-1-1.noarch.rpm ../out");
  }
  static int List(ModuleState& state, std::string_view bytes) {
    io::MemorySource source(io::AsBytes(bytes));
    return ListLibarchiveSource(state, source, kKindRpm);
  }
  // The payload is compressed cpio: what a damaged stream decodes to is cpio headers of at least
  // 26 bytes each.
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() * 8000 / 26);
  }
};

struct DiscImageFormat {
  static constexpr const char* kFile = "t.iso";
  static constexpr int kEntries = 3;  // README.TXT, DOCS, DOCS\A.TXT
  static constexpr CutRule kCuts = CutRule::kNeedsTheEnd;
  static constexpr size_t kStep = 61;
  static std::string Sample() { return discimage::testing::SmallIso(); }
  static int List(ModuleState& state, std::string_view bytes) {
    return ListDiscImageSource(state, std::make_unique<io::MemorySource>(io::AsBytes(bytes)));
  }
  // The image is found from its volume descriptors at 32 KiB on.
  static size_t EndNeeded(const std::string&) { return 16 * 2048; }
  static size_t FirstDamaged(const std::string&) { return 16 * 2048; }
  // Every entry is a directory record of at least 34 bytes.
  static int MostAfterDamage(const std::string& sample) {
    return static_cast<int>(sample.size() / 34);
  }
};

template <typename Format>
class ListerContractTest : public ListerTest {
 protected:
  void SetUp() override {
    ListerTest::SetUp();
    sample_ = Format::Sample();
    if (sample_.empty()) GTEST_SKIP() << "the tool that makes this format's sample is missing";
    // One tree takes the entries of every call: a new tree is not cheap.
    bare_state_.ActiveTree = std::make_unique<ListTree>();
  }
  int ListBytes(std::string_view bytes) { return Format::List(bare_state_, bytes); }
  // The least a cut of the sample may list, given what the previous cut listed.
  int LeastAtCut(int previous) const { return Format::kCuts == CutRule::kGrows ? previous : 0; }
  int MostAtCut(size_t cut) const {
    if constexpr (Format::kCuts == CutRule::kNeedsTheEnd) {
      if (cut < Format::EndNeeded(sample_)) return 0;
    }
    return Format::kEntries;
  }

  std::string sample_;
  ModuleState bare_state_;
};

using Formats = ::testing::Types<AceFormat, ArjFormat, CabFormat, RarFormat, RarVolumeSetFormat,
                                 Rar5VolumeSetFormat, TarFormat, TarGzipFormat, TarBzip2Format,
                                 ZipFormat, ZipLocalsFormat, ZipSplitFormat, SevenZipFormat,
                                 CompressedTarFormat<0>, CompressedTarFormat<1>, CpioFormat,
                                 LhaFormat, XarFormat, DebFormat, RpmFormat, DiscImageFormat>;
TYPED_TEST_SUITE(ListerContractTest, Formats);

TYPED_TEST(ListerContractTest, EveryCutListsOnlyWhatTheWholeHolds) {
  const std::string& sample = this->sample_;
  ASSERT_EQ(this->ListBytes(sample), TypeParam::kEntries);
  int previous = 0;
  for (size_t cut = 0; cut <= sample.size(); cut += TypeParam::kStep) {
    SCOPED_TRACE(cut);
    const int n = this->ListBytes(std::string_view(sample).substr(0, cut));
    if constexpr (TypeParam::kCuts == CutRule::kAllOrNothing) {
      EXPECT_TRUE(n == 0 || n == TypeParam::kEntries) << n;
    } else {
      EXPECT_GE(n, this->LeastAtCut(previous));
      EXPECT_LE(n, this->MostAtCut(cut));
    }
    previous = n;
  }
}

TYPED_TEST(ListerContractTest, EveryChangedByteStaysWithinTheArchive) {
  const std::string& sample = this->sample_;
  const int most = TypeParam::MostAfterDamage(sample);
  for (size_t i = TypeParam::FirstDamaged(sample); i < sample.size(); i += TypeParam::kStep) {
    for (const unsigned char x : {0x01, 0x80, 0xFF}) {
      std::string damaged = sample;
      damaged[i] = static_cast<char>(damaged[i] ^ x);
      const int n = this->ListBytes(damaged);
      EXPECT_GE(n, 0) << i << " ^ " << int{x};
      EXPECT_LE(n, most) << i << " ^ " << int{x};
    }
  }
}

TYPED_TEST(ListerContractTest, CancelStopsAtOnceAndCancelsThePack) {
  WriteFile(this->Path(TypeParam::kFile), this->sample_);
  this->cancel_after_entries_ = 1;
  EXPECT_TRUE(this->Pack(TypeParam::kFile).empty());
  EXPECT_EQ(this->result_, kPackerEAborted);
  EXPECT_EQ(this->entries_reported_, 2);
  EXPECT_FALSE(FileExists(this->Path("list.lst")));
}

}  // namespace
}  // namespace lumatree::testing
