// The kinds listed through libarchive's readers and filters, against bsdtar's and 7-Zip's listings
// of archives the real tools made here: TAR through xz, zstd, lzip, lzma and lz4 (which must list
// exactly as the same TAR does plain), cpio in its two common forms, XAR, LHA (built byte by byte:
// no tool here writes it), and the files of Debian and RPM packages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builders.h"
#include "lister_test_util.h"
#include "reference_listing.h"

namespace lumatree::testing {
namespace {

class LibarchiveListersTest : public ListerTest {
 protected:
  // src/ with a file, an empty file, an empty folder, a name outside ASCII, a name too long for a
  // plain ustar header, a symbolic link and a hard link, every one of them at kMtime.
  void MakeTree() {
    const std::string long_name(120, 'n');
    ASSERT_TRUE(Shell(dir_.path(),
                      "mkdir -p src/sub/deeper src/empty-folder && printf hello > src/a.txt && "
                      ": > src/empty && printf 12345678 > 'src/sub/\xC3\xBC\xE2\x82\xAC.txt' && "
                      "printf x > src/sub/deeper/" +
                          long_name +
                          " && ln -s a.txt src/link && ln src/a.txt src/hard && "
                          "find src -exec touch -h -d @" +
                          std::to_string(kMtime) + " {} +"));
  }
  uint64_t FileSize(const std::string& name) { return ReadFile(Path(name)).size(); }

  // Packs the archive and checks it against the reference listing and every entry's time.
  void ExpectListing(const std::string& archive, const std::vector<ReferenceEntry>& reference) {
    ASSERT_FALSE(reference.empty());
    std::vector<std::string> expected = AsListLines(archive, reference);
    expected.push_back(archive + "\\\t" + std::to_string(FileSize(archive)));
    std::sort(expected.begin(), expected.end());
    SetTime(archive, kMtime);
    const std::vector<std::string> listed = Pack(archive);
    EXPECT_EQ(WithoutTimes(listed), expected);
    for (const std::string& line : listed) EXPECT_TRUE(line.ends_with(kMtimeColumns)) << line;
  }
};

TEST_F(LibarchiveListersTest, CompressedTarListsAsThePlainTarDoes) {
  LUMATREE_REQUIRE_TOOL("bsdtar", "libarchive-tools");
  MakeTree();
  // The plain TAR in the formats that matter for names: GNU (long names in records of their own)
  // and pax (in extended headers).
  for (const char* format : {"gnu", "pax"}) {
    SCOPED_TRACE(format);
    const std::string plain = std::string(format) + ".tar";
    ASSERT_TRUE(
        Shell(dir_.path(), "tar --format=" + std::string(format) + " -cf " + plain + " src"));
    SetTime(plain, kMtime);
    const std::vector<std::string> plain_lines = Pack(plain);
    ASSERT_GT(plain_lines.size(), 8u);
    const struct {
      const char* tool;
      const char* compress;  // a filter from stdin to stdout
      const char* name;
    } cases[] = {
        {"xz", "xz -c", "t.tar.xz"},
        {"xz", "xz -c", "t.txz"},
        {"zstd", "zstd -q -c", "t.tar.zst"},
        {"zstd", "zstd -q -c", "t.tzst"},
        {"lzip", "lzip -c", "t.tar.lz"},
        {"lzip", "lzip -c", "t.tlz"},
        {"lzma", "lzma -c", "t.tar.lzma"},
        {"lz4", "lz4 -q -c", "t.tar.lz4"},
        // Two xz streams one after the other (xz -dc reads both; so must we).
        {"xz", "{ head -c 4096 | xz -c; xz -c; }", "two-streams.tar.xz"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      if (!HaveTool(c.tool)) {
        ADD_FAILURE() << c.tool << " is not installed (scripts/bootstrap installs it)";
        continue;
      }
      ASSERT_TRUE(Shell(dir_.path(), std::string(c.compress) + " < " + plain + " > " + c.name));
      SetTime(c.name, kMtime);
      // The same lines but for the archive's own, which carries the compressed file's size.
      std::vector<std::string> expected = {Line(std::string(c.name) + "\\", FileSize(c.name))};
      for (const std::string& line : plain_lines) {
        if (line.starts_with(plain + "\\\t")) continue;
        expected.push_back(c.name + line.substr(plain.size()));
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Pack(c.name), expected);
    }
    // And the plain listing is bsdtar's.
    ExpectListing(plain, BsdtarListing(Path(plain)));
  }
}

TEST_F(LibarchiveListersTest, CpioAndXarListAsBsdtarDoes) {
  LUMATREE_REQUIRE_TOOL("bsdtar", "libarchive-tools");
  LUMATREE_REQUIRE_TOOL("cpio", "cpio");
  MakeTree();
  ASSERT_TRUE(Shell(dir_.path(),
                    "find src | cpio -o -H newc > new.cpio && "
                    "find src | cpio -o -H odc > old.cpio && "
                    "find src | cpio -o -H newc | gzip > packed.cpio && "
                    "bsdtar --format xar -cf t.xar src && cp t.xar t.pkg"));
  for (const char* archive : {"new.cpio", "old.cpio", "packed.cpio", "t.xar", "t.pkg"}) {
    SCOPED_TRACE(archive);
    ExpectListing(archive, BsdtarListing(Path(archive)));
  }
}

TEST_F(LibarchiveListersTest, LhaListsAsSevenZipDoes) {
  LUMATREE_REQUIRE_TOOL("7z", "p7zip-full");
  const std::string archive =
      builders::lha::Level0("README.TXT", "read me") +
      builders::lha::Level0("DOCS\\A.TXT", "alpha") +
      builders::lha::Level2("-lhd-", "", "photos", "") +
      builders::lha::Level2("-lh0-", std::string("photos\xFF") + "2013\xFF", "b.jpg", "jpeg data") +
      builders::lha::Level2("-lh0-", "", "\xC3\xBC.txt", "u") + std::string(1, '\0');
  WriteFile(Path("t.lzh"), archive);
  std::vector<ReferenceEntry> reference = SevenZipListing(Path("t.lzh"));
  ASSERT_EQ(reference.size(), 5u);
  // 7-Zip reads LHA names in the OEM code page; the level 2 name above is UTF-8, as Unix lha
  // writes them, and is listed as such.
  for (ReferenceEntry& e : reference) {
    if (e.path.ends_with(".txt") && e.size == 1) e.path = "\xC3\xBC.txt";
  }
  ASSERT_TRUE(Shell(dir_.path(), "cp t.lzh t.lha"));
  for (const char* name : {"t.lzh", "t.lha"}) {
    SCOPED_TRACE(name);
    SetTime(name, kMtime);
    std::vector<std::string> expected = AsListLines(name, reference);
    expected.push_back(std::string(name) + "\\\t" + std::to_string(archive.size()));
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> listed = Pack(name);
    EXPECT_EQ(WithoutTimes(listed), expected);
    // The level 0 entries carry the DOS time, the level 2 ones the Unix time: the same moment.
    for (const std::string& line : listed) {
      if (line.find(".TXT") != std::string::npos || line.find(".jpg") != std::string::npos) {
        EXPECT_TRUE(line.ends_with(kMtimeColumns)) << line;
      }
    }
  }
}

TEST_F(LibarchiveListersTest, PackagesListTheFilesTheyInstall) {
  LUMATREE_REQUIRE_TOOL("bsdtar", "libarchive-tools");
  LUMATREE_REQUIRE_TOOL("dpkg-deb", "dpkg");
  ASSERT_TRUE(Shell(dir_.path(),
                    "mkdir -p pkg/DEBIAN pkg/usr/bin pkg/usr/share/doc/demo && "
                    "printf 'Package: demo\\nVersion: 1.0\\nArchitecture: all\\nMaintainer: A "
                    "<a@b.c>\\nDescription: demo\\n' > pkg/DEBIAN/control && "
                    "printf '#!/bin/sh\\n' > pkg/usr/bin/demo && chmod 755 pkg/usr/bin/demo && "
                    "printf 'notes' > pkg/usr/share/doc/demo/README && "
                    "ln -s ../../bin/demo pkg/usr/share/doc/demo/link && "
                    "find pkg -exec touch -h -d @" +
                        std::to_string(kMtime) + " {} +"));
  for (const char* compression : {"xz", "zstd", "gzip", "none"}) {
    SCOPED_TRACE(compression);
    const std::string deb = std::string("demo-") + compression + ".deb";
    ASSERT_TRUE(Shell(dir_.path(), "SOURCE_DATE_EPOCH=" + std::to_string(kMtime) +
                                       " dpkg-deb --root-owner-group -Z" + compression +
                                       " --build pkg " + deb + " >/dev/null"));
    ExpectListing(
        deb, BsdtarListing("dpkg-deb --fsys-tarfile " + ShellQuote(Path(deb)) + " | bsdtar -tvf -",
                           /*strip_dot=*/true, /*is_command=*/true));
  }
  ASSERT_TRUE(Shell(dir_.path(), "cp demo-xz.deb demo.udeb"));
  const std::vector<std::string> udeb = Pack("demo.udeb");
  EXPECT_NE(std::find(udeb.begin(), udeb.end(),
                      "demo.udeb\\usr\\share\\doc\\demo\\README\t5\t" + std::string(kMtimeColumns)),
            udeb.end());

  if (!HaveTool("rpmbuild")) GTEST_SKIP() << "rpmbuild is not installed (Debian package rpm)";
  ASSERT_TRUE(Shell(dir_.path(),
                    "mkdir -p rpm/SPECS && printf '%s\\n' 'Name: demo' 'Version: 1.0' "
                    "'Release: 1' 'Summary: demo' 'License: MIT' 'BuildArch: noarch' "
                    "'%description' 'demo' '%install' "
                    "'mkdir -p %{buildroot}/usr/share/demo/sub' "
                    "'printf hello > %{buildroot}/usr/share/demo/a.txt' "
                    "'printf x > %{buildroot}/usr/share/demo/sub/b.txt' "
                    "'ln -s a.txt %{buildroot}/usr/share/demo/link' "
                    "'find %{buildroot} -exec touch -h -d @" +
                        std::to_string(kMtime) +
                        " {} +' '%files' '/usr/share/demo' > rpm/SPECS/demo.spec && "
                        "rpmbuild --quiet --define \"_topdir $PWD/rpm\" -bb rpm/SPECS/demo.spec "
                        ">/dev/null && cp rpm/RPMS/noarch/demo-1.0-1.noarch.rpm demo.rpm"));
  ExpectListing("demo.rpm", BsdtarListing(Path("demo.rpm"), /*strip_dot=*/true));
}

}  // namespace
}  // namespace lumatree::testing
