// The list-this-archive question on the terminal, driven through a pseudo-terminal by script(1).
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace lumatree {
namespace {

TEST(TerminalQuestionTest, KeysAndAnswers) {
  LUMATREE_SKIP_ON_WINDOWS("the terminal front ends are POSIX's");
  if (!testing::HaveTool("script")) GTEST_SKIP() << "script(1) is not installed";
  const struct {
    const char* keys;
    int answer;
  } cases[] = {
      {"y", 0}, {"\n", 0}, {"\x1b", 1}, {"N", 1}, {"a", 2}, {"s", 3}, {"?y", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    const std::string out = testing::SeamPromptOnTerminal("list pack.zip", c.keys);
    EXPECT_NE(out.find("answer=" + std::to_string(c.answer)), std::string::npos) << out;
  }
  // Without a terminal the question cannot be shown.
  EXPECT_EQ(testing::SeamPromptWithoutTerminal("list"), "answer=-1\n");
}

}  // namespace
}  // namespace lumatree
