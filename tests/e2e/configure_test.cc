// lumatree configure: the module's own settings dialog on a pseudo-terminal, the settings file
// beside the module, and the terminal as it was before on every way out.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e/lumatree_runner.h"
#include "lumatree/packer_api.h"

namespace lumatree::testing {
namespace {

constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";

// Every byte as an octal escape, for printf(1).
std::string PrintfEscaped(std::string_view bytes) {
  std::string escaped;
  for (const char c : bytes) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
    escaped += octal;
  }
  return escaped;
}

// The end of what the terminal showed, for failure messages: the whole screen is long.
std::string Tail(const std::string& out) {
  return out.size() > 400 ? "..." + out.substr(out.size() - 400) : out;
}

// A copy of the module in a folder of its own, so that its settings file is not the build's.
class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunCommand("command -v script >/dev/null") != 0) GTEST_SKIP() << "script(1) is missing";
    ASSERT_EQ(RunCommand("cp " + ShellQuote(std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx") +
                         " " + ShellQuote(module_)),
              0);
    build_ini_existed_ = FileExists(build_ini_);
    if (build_ini_existed_) build_ini_bytes_ = ReadFile(build_ini_);
  }
  void TearDown() override {
    // The build's own settings file is never touched.
    EXPECT_EQ(FileExists(build_ini_), build_ini_existed_);
    if (build_ini_existed_) {
      EXPECT_EQ(ReadFile(build_ini_), build_ini_bytes_);
    }
  }

  std::string Command() const {
    return ShellQuote(LumatreeBinary()) + " --module " + ShellQuote(module_) + " configure";
  }

  // A shell line that waits until the dialog is up (the alternate screen comes after raw mode).
  std::string WaitForDialog() const {
    return "n=0; until grep -qF \"$(printf '\\033[?1049h')\" " + ShellQuote(log_) +
           " 2>/dev/null || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); done";
  }

  // Runs body in a shell on a pseudo-terminal, between two `stty -g`, typing keys once the
  // dialog is up. Returns what the terminal showed, ending with "status=N".
  std::string OnTerminal(const std::string& body, std::string_view keys) {
    WriteFile(dir_.File("session.sh"), "stty -g > " + ShellQuote(dir_.File("before")) + "\n" +
                                           body + "\n" + "echo status=$?\n" + "stty -g > " +
                                           ShellQuote(dir_.File("after")) + "\n");
    std::remove(log_.c_str());
    std::string out;
    RunCommand("(" + WaitForDialog() + "; printf '" + PrintfEscaped(keys) +
                   "') | TZ=" + ShellQuote(kTestZone) + " LC_ALL=C.UTF-8 timeout 60 script -qfec " +
                   ShellQuote("sh " + ShellQuote(dir_.File("session.sh"))) + " " + ShellQuote(log_),
               &out);
    return out;
  }

  void ExpectTerminalRestored(const std::string& out) {
    EXPECT_EQ(ReadFile(dir_.File("before")), ReadFile(dir_.File("after")));
    const size_t entered = out.rfind(kEnterAlternateScreen);
    const size_t left = out.rfind(kLeaveAlternateScreen);
    ASSERT_NE(entered, std::string::npos) << Tail(out);
    ASSERT_NE(left, std::string::npos) << Tail(out);
    EXPECT_GT(left, entered);
    // Nothing is drawn after the dialog has gone but the shell's own lines.
    EXPECT_EQ(out.find("\x1b[", left + 1), std::string::npos) << out.substr(left);
  }

  TempDir dir_;
  std::string module_ = dir_.File("lumatree.wcx");
  std::string ini_ = dir_.File("Lumatree.ini");
  std::string log_ = dir_.File("typescript");
  std::string build_ini_ = std::string(LUMATREE_BINARY_DIR) + "/Lumatree.ini";
  bool build_ini_existed_ = false;
  std::string build_ini_bytes_;
};

TEST_F(ConfigureTest, SavesBesideTheModuleAndRestoresTheTerminal) {
  // Tab to "name", down to "year", Space: three columns; m on the first extension (7z, ask);
  // Enter: OK.
  const std::string out = OnTerminal(Command(), "m\t\x1b[B\x1b[B \r");
  EXPECT_NE(out.find("status=0"), std::string::npos) << Tail(out);
  ExpectTerminalRestored(out);
  ASSERT_TRUE(FileExists(ini_));
  const std::string saved = ReadFile(ini_);
  EXPECT_NE(saved.find("\r\nColumnsToList=3\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nListAsk=7z\r\n"), std::string::npos) << saved;

  // The module lists with what was saved: three columns, name to year.
  WriteFile(dir_.File("src/a.txt"), "alpha");
  const RunResult pack = RunLumatree(dir_, "--module " + ShellQuote(module_) + " pack " +
                                               ShellQuote(dir_.File("x.lst")) + " -C " +
                                               ShellQuote(dir_.File("src")) + " a.txt");
  ASSERT_EQ(pack.status, 0) << pack.err;
  const std::string list = ReadFile(dir_.File("x.lst"));
  EXPECT_NE(list.find("\r\na.txt\t5\t"), std::string::npos) << list;
  EXPECT_EQ(list.find(':'), std::string::npos) << "no time columns: " << list;
}

TEST_F(ConfigureTest, EveryWayOutRestoresTheTerminal) {
  WriteFile(ini_, "[ListingOptions]\r\nColumnsToList=4\r\n");
  const std::string original = ReadFile(ini_);
  const std::string in_background = "(" + WaitForDialog() + "; kill -%s $(cat " +
                                    ShellQuote(dir_.File("pid")) + ")) &\n" + "sh -c 'echo $$ > " +
                                    dir_.File("pid") + "; exec \"$0\" \"$@\"' " + Command();
  const struct {
    const char* name;
    std::string keys;
    const char* signal;  // sent from outside while the dialog is up
    int status;
  } cases[] = {
      {"Cancel", "\x1b", nullptr, 0},      {"the information message, then q", "i q", nullptr, 0},
      {"Ctrl-C", "\x03", nullptr, 130},    {"Ctrl-C over a message", "i\x03", nullptr, 130},
      {"SIGINT", "", "INT", 130},          {"SIGTERM", "", "TERM", 128 + SIGTERM},
      {"SIGHUP", "", "HUP", 128 + SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = Command();
    if (c.signal != nullptr) {
      body = in_background;
      body.replace(body.find("%s"), 2, c.signal);
    }
    const std::string out = OnTerminal(body, c.keys);
    EXPECT_NE(out.find("status=" + std::to_string(c.status)), std::string::npos) << Tail(out);
    ExpectTerminalRestored(out);
    EXPECT_EQ(ReadFile(ini_), original) << "nothing saved";
  }
}

TEST_F(ConfigureTest, WithoutATerminal) {
  const RunResult run =
      RunLumatree(dir_, "--module " + ShellQuote(module_) + " configure", "setsid -w");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "lumatree: configure needs a terminal\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(FileExists(ini_));

  const RunResult extra = RunLumatree(dir_, "configure now");
  EXPECT_EQ(extra.status, 2);
  EXPECT_EQ(extra.err, "lumatree: configure takes no operands (see lumatree --help)\n");

  // The export itself, called by a host that has no terminal: the dialog cannot be created.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    void* module = dlopen(module_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) _exit(2);
    auto configure = reinterpret_cast<ConfigurePackerFn>(dlsym(module, "ConfigurePacker"));
    if (configure == nullptr) _exit(3);
    _exit(configure(nullptr, nullptr) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(FileExists(ini_));
}

}  // namespace
}  // namespace lumatree::testing
