// Message boxes shown through the dialog functions a host lends the module, against a fake host
// that records each box and gives a set answer.
#include "platform/posix/host_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace lumatree {
namespace {

using platform::HostDialogs;
using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;
using platform::kIdYes;

std::vector<std::string> g_message_boxes;
int g_message_answer = kIdOk;

int FakeMessageBox(char* text, char* caption, long flags) {
  g_message_boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(flags));
  return g_message_answer;
}

class HostDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostDialogs host;
    host.message_box = FakeMessageBox;
    platform::SetHostDialogs(&host);
    g_message_boxes.clear();
  }
  void TearDown() override { platform::SetHostDialogs(nullptr); }
};

TEST_F(HostDialogsTest, MessageBoxesGoToTheHost) {
  for (const int answer : {kIdYes, kIdNo, kIdCancel}) {
    g_message_answer = answer;
    EXPECT_EQ(platform::Seam().MessageBox("Keep?", "Question", platform::kMbYesNoCancel), answer);
  }
  // A way out the flags do not offer counts as the dialog's way out.
  g_message_answer = 8;
  EXPECT_EQ(platform::Seam().MessageBox("Keep?", "Question", platform::kMbYesNoCancel), kIdCancel);
  EXPECT_EQ(platform::Seam().MessageBox("Done", "Note", platform::kMbOk), kIdOk);
  ASSERT_EQ(g_message_boxes.size(), 5u);
  EXPECT_EQ(g_message_boxes[0], "Question|Keep?|3");
}

}  // namespace
}  // namespace lumatree
