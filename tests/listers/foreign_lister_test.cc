// Archives of other plug-ins: the test plug-ins of build/test-plugins, registered for ".tst" in a
// host settings file that the test writes, listed through PackFiles.
#include "listers/foreign_lister.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listfile/pack_driver.h"
#include "lumatree/packer_api.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::ReadFile;
using testing::WriteFile;

constexpr int64_t kMtime = 1379537356;  // 2013-09-18 22:49:16 in the tests' zone

class ForeignListerTest : public ::testing::Test {
 protected:
  struct Seam : platform::SystemSeam {
    std::string ProcessCommandLine() override { return command_line; }
    std::string command_line;
  };

  void SetUp() override {
    seam_.command_line = "host /i=" + platform::CorePath(dir_.File("wincmd.ini"));
    platform::SetSeam(&seam_);
    WriteFile(dir_.File("src/x.tst"), "archive");
    ASSERT_OK(platform::SetFileTime(platform::CorePath(dir_.File("src/x.tst")), kMtime));
    state_.ProcessDataCallback = [this](const char*, int) { return --calls_left_ > 0 ? 1 : 0; };
  }
  void TearDown() override { platform::SetSeam(nullptr); }

  // Packs src/x.tst with the plug-in registered for ".tst"; returns the result.
  int PackWith(const std::string& plugin) {
    WriteFile(dir_.File("wincmd.ini"), "[PackerPlugins]\r\ntst=31," +
                                           platform::CorePath(std::string(LUMATREE_BINARY_DIR) +
                                                              "/test-plugins/" + plugin + ".wcx") +
                                           "\r\n");
    std::remove(dir_.File("list.lst").c_str());
    return PackFiles(state_, platform::CorePath(dir_.File("list.lst")), nullptr,
                     platform::CorePath(dir_.File("src")) + "\\", {"x.tst"});
  }
  std::string Entries() {
    const std::string list = ReadFile(dir_.File("list.lst"));
    return list.substr(list.find("\r\n") + 2);  // without the source path line
  }

  testing::TempDir dir_;
  Seam seam_;
  ModuleState state_;
  int calls_left_ = 1000;
};

TEST_F(ForeignListerTest, BrowsesAsAHostWould) {
  ASSERT_EQ(PackWith("archive_full"), kPackerOk);
  // The directory reported without its '/' gets a backslash; the 5 GiB entry keeps its size; the
  // entry whose skip failed is left out.
  EXPECT_EQ(Entries(),
            "x.tst\\\t7\t2013.9.18\t22:49.16\r\n"
            "a.txt\t3\t2013.9.18\t22:49.16\r\n"
            "x.tst\\docs\\\t0\t2013.9.18\t22:49.16\r\n"
            "big.bin\t5368709120\t2013.9.18\t22:49.16\r\n");

  // Without ReadHeaderEx the 32-bit record is read: no high half.
  ASSERT_EQ(PackWith("archive_no_ex"), kPackerOk);
  EXPECT_NE(Entries().find("big.bin\t1073741824\t"), std::string::npos);
}

TEST_F(ForeignListerTest, ModulesThatCannotListGiveAPlainFile) {
  for (const char* plugin : {"archive_no_close", "archive_open_fails", "no_such_module"}) {
    SCOPED_TRACE(plugin);
    ASSERT_EQ(PackWith(plugin), kPackerOk);
    EXPECT_EQ(Entries(), "x.tst\t7\t2013.9.18\t22:49.16\r\n");
  }
}

TEST_F(ForeignListerTest, CancelInTheMiddle) {
  calls_left_ = 3;  // before x.tst, then the first entry; the second entry's report cancels
  EXPECT_EQ(PackWith("archive_full"), kPackerEAborted);
  EXPECT_FALSE(testing::FileExists(dir_.File("list.lst")));
}

}  // namespace
}  // namespace lumatree
