// What the Linux file manager sends and expects at the export boundary, case by case: the paths
// and names it passes in, the entries it is shown, and the byte layout of the records it shares.
#include "host/host_conventions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "lumatree/extension_api.h"
#include "lumatree/packer_api.h"
#include "platform/dos_time.h"

namespace lumatree {
namespace {

TEST(HostConventionsTest, PathsTheHostSends) {
  const struct {
    const char* what;
    const char* host;
    const char* core;
  } cases[] = {
      {"PackFiles sub path", "photos/2013", "photos\\2013"},
      {"PackFiles source path", "/home/ann/data/", "\\home\\ann\\data\\"},
      {"add list directory", "photos/", "photos\\"},
      {"add list file below it", "photos/a b.jpg", "photos\\a b.jpg"},
      {"DeleteFiles directory", "photos/*.*", "photos\\*.*"},
      {"ProcessFile destination", "/tmp/out/sub/x.txt", "\\tmp\\out\\sub\\x.txt"},
      {"UTF-8 name", "caf\xC3\xA9/\xE6\x97\xA5.txt", "caf\xC3\xA9\\\xE6\x97\xA5.txt"},
  };
  // The second form reuses one string, longer or shorter than the next name, as the add list is
  // read.
  std::string reused = "a longer name than any of the cases below";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PathFromHost(c.host), c.core);
    PathFromHost(c.host, &reused);
    EXPECT_EQ(reused, c.core);
  }
}

TEST(HostConventionsTest, EntriesTheHostIsShown) {
  // DOS times are local, so the expected Unix times hold only in a Central European zone: 22:49:16
  // at UTC+2 is 20:49:16 UTC, or 1379537356. The winter time, 12:00 at UTC+1, is 11:00 UTC, or
  // 1358247600. Having both shows that the offset follows the entry's date, not today's.
  const uint32_t autumn = PackDosTime(2013, 9, 18, 22, 49, 16);  // CEST in the tests' zone
  const uint32_t winter = PackDosTime(2013, 1, 15, 12, 0, 0);    // CET
  // A trailing backslash or attribute 0x10 is enough to make a directory, and the host name keeps
  // a trailing slash only where the core name had a backslash. An unknown time becomes -1.
  const struct {
    const char* core_name;
    int dos_attributes;
    uint32_t dos_time;
    const char* host_name;
    bool directory;
    int unix_time;
  } cases[] = {
      {"notes.txt", 0, autumn, "notes.txt", false, 1379537356},
      {"photos\\", 0x10, autumn, "photos/", true, 1379537356},
      // A catalogued archive: a directory by its name alone.
      {"photos\\pack.zip\\", 0, winter, "photos/pack.zip/", true, 1358247600},
      {"a\\b\\c.txt", 0, kUnknownDosTime, "a/b/c.txt", false, -1},
      // The attribute alone also makes a directory.
      {"dir", 0x10, winter, "dir", true, 1358247600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.core_name);
    HeaderRecordEx ex = {};
    std::strcpy(ex.FileName, c.core_name);
    ex.FileAttr = c.dos_attributes;
    // The same int field carries the DOS time in and the Unix time out, since HeaderToHost
    // converts the record in place. The cast only carries the 32 bits across.
    ex.FileTime = static_cast<int>(c.dos_time);
    HeaderToHost(&ex);
    EXPECT_STREQ(ex.FileName, c.host_name);
    EXPECT_EQ(ex.FileTime, c.unix_time);
    EXPECT_EQ(S_ISDIR(ex.FileAttr), c.directory);
    // The DOS attribute bits are replaced altogether by a Unix mode. DOS has no owner, group or
    // other permissions, so the two fixed sets stand in for them.
    EXPECT_EQ(ex.FileAttr, c.directory ? (S_IFDIR | 0755) : (S_IFREG | 0644));

    HeaderRecord classic = {};
    std::strcpy(classic.FileName, c.core_name);
    classic.FileAttr = c.dos_attributes;
    classic.FileTime = static_cast<int>(c.dos_time);
    HeaderToHost(&classic);
    EXPECT_STREQ(classic.FileName, c.host_name);
    EXPECT_EQ(classic.FileTime, c.unix_time);
    // Both record forms must give the host the same answer for the same entry, whichever one it
    // asks for.
    EXPECT_EQ(classic.FileAttr, ex.FileAttr);
  }
}

// Names are turned a word at a time: every length up to a few words, with backslashes at every
// place, and the bytes after the name (backslashes here) left as they were, up to the end of the
// record's field.
TEST(HostConventionsTest, EveryBackslashOfANameAndNothingAfterIt) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t every = 1; every <= 9; ++every) {
      SCOPED_TRACE(::testing::Message() << length << " characters, every " << every);
      HeaderRecordEx ex = {};
      std::memset(ex.FileName, '\\', sizeof ex.FileName);
      std::string expected;
      for (size_t i = 0; i < length; ++i) {
        ex.FileName[i] = i % every == 0 ? '\\' : 'a';
        expected += i % every == 0 ? '/' : 'a';
      }
      ex.FileName[length] = '\0';
      HeaderToHost(&ex);
      EXPECT_EQ(std::string(ex.FileName), expected);
      EXPECT_EQ(std::string(ex.FileName + length + 1, sizeof ex.FileName - length - 1),
                std::string(sizeof ex.FileName - length - 1, '\\'));
    }
  }
  // A name that fills the field to its last byte but the NUL.
  HeaderRecord classic = {};
  std::memset(classic.FileName, '\\', sizeof classic.FileName - 1);
  HeaderToHost(&classic);
  EXPECT_EQ(std::string(classic.FileName), std::string(sizeof classic.FileName - 1, '/'));
}

// Around the tests' zone's clock changes (CET/CEST) and at the ends of what 32 bits hold, a
// time word always gives the same time, whatever was converted before it: 02:30 on the morning
// the clocks go back happens twice and is the first (CEST), the 02:30 they skip in spring is read
// as standard time.
TEST(HostConventionsTest, TimesAroundClockChangesDoNotDependOnWhatCameBefore) {
  const struct {
    const char* what;
    uint32_t dos_time;
    int32_t unix_time;
  } cases[] = {
      {"autumn 02:30, twice on the clock", PackDosTime(2013, 10, 27, 2, 30, 0), 1382833800},
      {"autumn 03:30, once", PackDosTime(2013, 10, 27, 3, 30, 0), 1382841000},
      {"spring 02:30, skipped", PackDosTime(2013, 3, 31, 2, 30, 0), 1364693400},
      {"spring 03:30", PackDosTime(2013, 3, 31, 3, 30, 0), 1364693400},
      {"hour 25 spills into the next day", PackDosTime(2013, 1, 15, 25, 0, 0), 1358294400},
      {"hour 27 spills past the autumn change", PackDosTime(2013, 10, 26, 27, 0, 0), 1382839200},
      // The other fields a time word holds beyond their ranges spill as C's mktime has them.
      {"month 13 is January of the next year", PackDosTime(2013, 13, 1, 12, 0, 0), 1388574000},
      {"month 14", PackDosTime(2013, 14, 1, 12, 0, 0), 1391252400},
      {"month 0 is December of the year before", PackDosTime(2013, 0, 10, 12, 0, 0), 1355137200},
      {"day 0 is the last of the month before", PackDosTime(2013, 3, 0, 12, 0, 0), 1362049200},
      {"February 31st", PackDosTime(2013, 2, 31, 12, 0, 0), 1362308400},
      {"hour 30 of July 31st, in summer time", PackDosTime(2013, 7, 31, 30, 0, 0), 1375329600},
      {"minute 63 and second 62", PackDosTime(2013, 1, 15, 12, 63, 62), 1358251442},
      {"after 2038: the largest time", PackDosTime(2100, 1, 1, 0, 0, 0), 2147483647},
  };
  // Each time once after a time before its hour and once after a time after it: the C library's
  // own conversion leans towards its last answer.
  for (const uint32_t before :
       {PackDosTime(2013, 10, 27, 1, 0, 0), PackDosTime(2013, 10, 27, 4, 0, 0),
        PackDosTime(2013, 3, 31, 1, 0, 0), PackDosTime(2013, 3, 31, 4, 0, 0)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      (void)DosTimeToUnixTime(before);
      EXPECT_EQ(DosTimeToUnixTime(c.dos_time), c.unix_time);
    }
  }
}

TEST(HostConventionsTest, CallbackPathsInTheHostsForm) {
  // The first path has 16 characters and would need 17 bytes with its terminator, so 15 characters
  // are kept and the final t is lost.
  char buffer[16];
  PathToHost("dir\\sub\\file.txt", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "dir/sub/file.tx");  // cut to the buffer, always terminated
  // The buffer still holds the longer first result, so a missing terminator would show up here as
  // leftover characters.
  PathToHost("\\src\\a.txt", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/src/a.txt");
}

// The host's records are packed; these offsets are where the 64-bit host reads and writes.
TEST(HostConventionsTest, RecordLayoutOfThe64BitHost) {
  // The expected numbers count 8 bytes for each pointer, so they would not hold in a 32-bit build.
  if (sizeof(void*) != 8) GTEST_SKIP() << "offsets of the 64-bit host";
  // The sizeof rows use the offset column too; they catch a field added or resized after the last
  // one listed. Packing is visible at 32780, which is not a multiple of 8: natural alignment would
  // push an 8-byte pointer there to 32784 and shift everything behind it.
  const struct {
    const char* field;
    size_t offset;
    size_t expected;
  } cases[] = {
      {"OpenArchiveRecord.OpenMode", offsetof(OpenArchiveRecord, OpenMode), 8},
      {"OpenArchiveRecord.OpenResult", offsetof(OpenArchiveRecord, OpenResult), 12},
      {"HeaderRecord.FileName", offsetof(HeaderRecord, FileName), 260},
      {"HeaderRecord.UnpSize", offsetof(HeaderRecord, UnpSize), 528},
      {"HeaderRecord.FileTime", offsetof(HeaderRecord, FileTime), 540},
      {"HeaderRecord.FileAttr", offsetof(HeaderRecord, FileAttr), 552},
      {"HeaderRecord.CmtBuf", offsetof(HeaderRecord, CmtBuf), 556},
      {"sizeof HeaderRecord", sizeof(HeaderRecord), 576},
      {"HeaderRecordEx.FileName", offsetof(HeaderRecordEx, FileName), 1024},
      {"HeaderRecordEx.UnpSize", offsetof(HeaderRecordEx, UnpSize), 2060},
      {"HeaderRecordEx.UnpSizeHigh", offsetof(HeaderRecordEx, UnpSizeHigh), 2064},
      {"HeaderRecordEx.FileTime", offsetof(HeaderRecordEx, FileTime), 2076},
      {"HeaderRecordEx.FileAttr", offsetof(HeaderRecordEx, FileAttr), 2088},
      {"HeaderRecordEx.CmtBuf", offsetof(HeaderRecordEx, CmtBuf), 2092},
      {"sizeof HeaderRecordEx", sizeof(HeaderRecordEx), 3136},
      {"PackDefaultParamStruct.DefaultIniName", offsetof(PackDefaultParamStruct, DefaultIniName),
       12},
      {"sizeof PackDefaultParamStruct", sizeof(PackDefaultParamStruct), 272},
      {"ExtensionStartupInfo.PluginConfDir", offsetof(ExtensionStartupInfo, PluginConfDir), 16388},
      {"ExtensionStartupInfo.MessageBox", offsetof(ExtensionStartupInfo, MessageBox), 32780},
      {"ExtensionStartupInfo.DialogBoxLFM", offsetof(ExtensionStartupInfo, DialogBoxLFM), 32788},
      {"ExtensionStartupInfo.SendDlgMsg", offsetof(ExtensionStartupInfo, SendDlgMsg), 32812},
      {"sizeof ExtensionStartupInfo", sizeof(ExtensionStartupInfo), 65588},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // EXPECT rather than ASSERT lets one run report every row that moved, which helps to find the
    // first field that changed.
    EXPECT_EQ(c.offset, c.expected);
  }
}

}  // namespace
}  // namespace lumatree
