// `lumatree pack` of a folder holding one archive of each of today's kinds, made by the real tools,
// against the real module (which loads libarchive on demand): each archive is a directory line
// with its files below it. Beside them, what cannot be read (encrypted headers, a cut stream, a
// package without its data member) is catalogued as a plain file, and the pack still succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"
#include "listers/lister_test_util.h"

namespace lumatree::testing {
namespace {

bool Has(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&start](const std::string& line) { return line.starts_with(start); });
}

TEST(TodaysArchivesTest, PackListsEveryNewKindAndKeepsWhatCannotBeReadAsFiles) {
  for (const char* tool : {"7zz", "xz", "zstd", "lzip", "lz4", "cpio", "bsdtar", "dpkg-deb"}) {
    if (!HaveTool(tool)) {
      GTEST_SKIP() << "'" << tool << "' is not installed (scripts/bootstrap installs it); the "
                   << "archives of this test are made with it";
    }
  }
  TempDir dir;
  const std::string make =
      "mkdir -p src/sub arch pkg/DEBIAN pkg/usr/bin && printf hello > src/hello.txt && "
      "printf x > src/sub/x.txt && "
      "printf 'Package: demo\\nVersion: 1\\nArchitecture: all\\nMaintainer: a <a@b.c>\\n"
      "Description: d\\n' > pkg/DEBIAN/control && printf '#!/bin/sh\\n' > pkg/usr/bin/demo && "
      "7zz a -bd -bso0 arch/a.7z src && 7zz a -bd -bso0 -pabc -mhe=on arch/secret.7z src && "
      "tar -cJf arch/a.tar.xz src && tar --zstd -cf arch/a.tar.zst src && "
      "tar --lzip -cf arch/a.tar.lz src && tar --lzma -cf arch/a.tar.lzma src && "
      "tar -I lz4 -cf arch/a.tar.lz4 src && find src | cpio -o -H newc > arch/a.cpio 2>/dev/null "
      "&& "
      "bsdtar --format xar -cf arch/a.xar src && "
      "dpkg-deb -Zzstd --build pkg arch/demo.deb >/dev/null && "
      "head -c 100 arch/a.tar.xz > arch/cut.tar.xz && "
      "printf '!<arch>\\n' > arch/empty.deb";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && " + make), 0);
  bool have_rpm = false;
  if (HaveTool("rpmbuild")) {
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) +
                         " && mkdir -p r/SPECS && printf '%s\\n' 'Name: demo' 'Version: 1' "
                         "'Release: 1' 'Summary: d' 'License: MIT' 'BuildArch: noarch' "
                         "'%description' 'd' '%install' 'mkdir -p %{buildroot}/usr/share/demo' "
                         "'printf hi > %{buildroot}/usr/share/demo/hi.txt' '%files' "
                         "'/usr/share/demo' > r/SPECS/d.spec && rpmbuild --quiet --define "
                         "\"_topdir $PWD/r\" -bb r/SPECS/d.spec >/dev/null 2>&1 && "
                         "cp r/RPMS/noarch/demo-1-1.noarch.rpm arch/demo.rpm"),
              0);
    have_rpm = true;
  }

  const std::string list = dir.File("catalogue.lst");
  const RunResult run =
      RunLumatree(dir, "pack " + ShellQuote(list) + " -C " + ShellQuote(dir.path()) + " arch");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = FullPathLines(ReadFile(list));

  std::vector<std::string> expected = {
      "arch\\a.7z\\src\\hello.txt\t5\t",
      "arch\\a.7z\\src\\sub\\x.txt\t1\t",
      "arch\\a.tar.xz\\src\\hello.txt\t5\t",
      "arch\\a.tar.zst\\src\\sub\\x.txt\t1\t",
      "arch\\a.tar.lz\\src\\hello.txt\t5\t",
      "arch\\a.tar.lzma\\src\\hello.txt\t5\t",
      "arch\\a.tar.lz4\\src\\hello.txt\t5\t",
      "arch\\a.cpio\\src\\sub\\x.txt\t1\t",
      "arch\\a.xar\\src\\hello.txt\t5\t",
      "arch\\demo.deb\\usr\\bin\\demo\t10\t",
      // What cannot be read is a file line of its own.
      "arch\\secret.7z\t",
      "arch\\cut.tar.xz\t100\t",
      "arch\\empty.deb\t8\t",
  };
  if (have_rpm) expected.push_back("arch\\demo.rpm\\usr\\share\\demo\\hi.txt\t2\t");
  for (const std::string& line : expected) EXPECT_TRUE(Has(lines, line)) << line;
  for (const char* plain : {"arch\\secret.7z\\", "arch\\cut.tar.xz\\", "arch\\empty.deb\\"}) {
    EXPECT_FALSE(Has(lines, plain)) << plain;
  }
}

}  // namespace
}  // namespace lumatree::testing
