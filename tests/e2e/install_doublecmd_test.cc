// lumatree install-doublecmd on a real settings file of Double Commander 1.0.10 (data/, written by
// the file manager itself on its first exit, with its own packer plug-ins listed): the entry it
// adds is the one the file manager writes when a plug-in is added through its options, the rest of
// the file stays byte for byte, and --remove gives the file back as it was.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"
#include "lumatree/packer_api.h"
#include "support/test_support.h"

namespace lumatree::testing {
namespace {

std::string Fixture() {
  return ReadFile(std::string(LUMATREE_SOURCE_DIR) + "/tests/e2e/data/doublecmd-1.0.10.xml");
}

std::string Canonical(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  std::string out = full != nullptr ? full : "";
  std::free(full);
  return out;
}

std::string ModulePath() {
  return Canonical(LUMATREE_MODULE_PATH);
}

// What the module tells a file manager that adds it through its options.
int ModuleCaps() {
  void* module = dlopen(LUMATREE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    ADD_FAILURE() << dlerror();
    return -1;
  }
  const auto caps = reinterpret_cast<GetPackerCapsFn>(dlsym(module, "GetPackerCaps"));
  const int flags = caps != nullptr ? caps() : -1;
  dlclose(module);
  return flags;
}

// A packer entry as Double Commander 1.0.10 writes one (seen in the file it wrote after a plug-in
// was added through its options): its lines, at the depth of the entries under <Plugins>.
std::string EntryLines(const std::string& ext, const std::string& path, const std::string& flags,
                       const std::string& enabled = "True") {
  return "      <WcxPlugin Enabled=\"" + enabled + "\">\n        <ArchiveExt>" + ext +
         "</ArchiveExt>\n        <Path>" + path + "</Path>\n        <Flags>" + flags +
         "</Flags>\n      </WcxPlugin>\n";
}

constexpr char kListEnd[] = "    </WcxPlugins>\n";

// The fixture with lines put in at the end of the packer list, or after its first entry.
std::string WithEntry(const std::string& lines, bool at_end) {
  std::string text = Fixture();
  const size_t at = at_end ? text.find(kListEnd) : text.find("</WcxPlugin>\n") + 13;
  return text.insert(at, lines);
}

// The lst entries of a settings file as Python's strict XML reader sees them ("Enabled|Path|Flags"
// lines), or "unreadable".
std::string LstEntries(const std::string& path) {
  std::string out;
  const int status = RunCommand(
      "python3 -c 'import sys, xml.etree.ElementTree as E\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "assert root.tag == \"doublecmd\" and root.get(\"DCVersion\") == \"1.0.10\"\n"
      "for p in root.findall(\"Plugins/WcxPlugins/WcxPlugin\"):\n"
      "  if p.findtext(\"ArchiveExt\").lower() == \"lst\":\n"
      "    print(p.get(\"Enabled\"), p.findtext(\"Path\"), p.findtext(\"Flags\"), sep=\"|\")' " +
          ShellQuote(path),
      &out);
  return status == 0 ? out : "unreadable";
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A settings folder in a scratch folder, and the command run on it.
class InstallDoublecmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("python3")) GTEST_SKIP() << "no python3 to read the XML back";
    std::filesystem::create_directory(scratch_.File("cfg"));
    cfg_ = Canonical(scratch_.File("cfg"));
    settings_ = cfg_ + "/doublecmd.xml";
    backup_ = settings_ + ".bak";
  }

  RunResult Run(const std::string& args, const std::string& prefix = "") {
    return RunLumatree(scratch_, "install-doublecmd --config-dir " + ShellQuote(cfg_) + " " + args,
                       prefix);
  }

  TempDir scratch_;
  std::string cfg_;
  std::string settings_;
  std::string backup_;
};

TEST_F(InstallDoublecmdTest, AddsTheEntryAsTheFileManagerDoesAndRemovesItToTheSameBytes) {
  const std::string original = Fixture();
  WriteFile(settings_, original);
  const std::string module = ModulePath();
  const std::string flags = std::to_string(ModuleCaps());
  const std::string lines = EntryLines("lst", module, flags);

  const RunResult install = Run("");
  EXPECT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.out, "lumatree: registered " + module + " for .lst in " + settings_ +
                             " (backup: " + backup_ + ")\n");
  EXPECT_EQ(install.err, "");
  EXPECT_EQ(LstEntries(settings_), "True|" + module + "|" + flags + "\n");
  // After the file manager's own plug-ins, where its options dialog adds one, and nothing else
  // changed.
  std::string installed = ReadFile(settings_);
  const size_t at = installed.find(lines);
  ASSERT_NE(at, std::string::npos) << installed;
  EXPECT_TRUE(installed.substr(at + lines.size()).starts_with(kListEnd));
  EXPECT_EQ(std::string(installed).erase(at, lines.size()), original);
  EXPECT_EQ(ReadFile(backup_), original);

  const RunResult again = Run("");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "lumatree: " + module + " is already registered for .lst in " + settings_ +
                           "; nothing changed\n");
  EXPECT_EQ(ReadFile(settings_), installed);
  EXPECT_EQ(ReadFile(backup_), original);

  const RunResult remove = Run("--remove");
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out, "lumatree: removed the entry for .lst (" + module + ") from " + settings_ +
                            " (backup: " + backup_ + ")\n");
  EXPECT_EQ(ReadFile(settings_), original);
  EXPECT_EQ(ReadFile(backup_), installed);

  const RunResult nothing = Run("--remove");
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_EQ(nothing.out, "lumatree: no entry for .lst in " + settings_ + "; nothing changed\n");
  EXPECT_EQ(ReadFile(settings_), original);
  EXPECT_EQ(Names(cfg_), (std::set<std::string>{"doublecmd.xml", "doublecmd.xml.bak"}));
}

TEST_F(InstallDoublecmdTest, ReplacesAStaleEntryForLstInItsPlace) {
  const std::string module = ModulePath();
  const std::string flags = std::to_string(ModuleCaps());
  struct Case {
    std::string what;
    std::string stale;  // its lines
    std::string said;   // what the message says it replaced
  };
  const Case cases[] = {
      {"another path", EntryLines("lst", "/opt/old/lumatree.wcx", flags),
       "the entry for /opt/old/lumatree.wcx"},
      {"an extension in capitals", EntryLines("LST", "/opt/old/lumatree.wcx", flags),
       "the entry for /opt/old/lumatree.wcx"},
      {"other flags", EntryLines("lst", module, "7"), "the entry for " + module + " with flags 7"},
      {"disabled", EntryLines("lst", module, flags, "False"),
       "the entry for " + module + " with flags " + flags + ", disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stale = WithEntry(c.stale, /*at_end=*/false);
    WriteFile(settings_, stale);
    const RunResult run = Run("");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "lumatree: registered " + module + " for .lst in " + settings_ +
                           ", in place of " + c.said + " (backup: " + backup_ + ")\n");
    EXPECT_EQ(LstEntries(settings_), "True|" + module + "|" + flags + "\n");
    std::string expected = stale;
    expected.replace(expected.find(c.stale), c.stale.size(), EntryLines("lst", module, flags));
    EXPECT_EQ(ReadFile(settings_), expected);
    EXPECT_EQ(ReadFile(backup_), stale);
  }
}

TEST_F(InstallDoublecmdTest, RemovesOnlyAnEntryNamingLumatree) {
  const std::string foreign = WithEntry(EntryLines("lst", "/opt/other/catalog.wcx", "5"), true);
  WriteFile(settings_, foreign);
  const RunResult refused = Run("--remove");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "lumatree: the entry for .lst in " + settings_ +
                             " names another module (/opt/other/catalog.wcx), not lumatree's; "
                             "nothing changed\n");
  EXPECT_EQ(ReadFile(settings_), foreign);
  EXPECT_FALSE(FileExists(backup_));

  // Ours by its name wherever it lies, even when it is not the module lumatree would load.
  WriteFile(settings_,
            WithEntry(EntryLines("lst", "/usr/lib/lumatree/lumatree.wcx64", "31"), true));
  const RunResult removed = Run("--module " + ShellQuote(scratch_.File("none.wcx")) + " --remove");
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(ReadFile(settings_), Fixture());
}

TEST_F(InstallDoublecmdTest, FailsWithoutChangingAnything) {
  struct Case {
    std::string what;
    bool has_file;
    std::string content;
    std::string args;
    int status;
    std::string err_start;
  };
  const std::string settings = settings_;
  const Case cases[] = {
      {"no settings file", false, "", "", 1,
       "lumatree: there is no " + settings +
           ": start Double Commander once (it writes its settings when it exits), or give "
           "--config-dir DIR\n"},
      {"another program's settings", true, "<?xml version=\"1.0\"?>\n<config>\n</config>\n", "", 1,
       "lumatree: " + settings +
           ": not a Double Commander settings file: its root element is <config>, not "
           "<doublecmd>; nothing changed\n"},
      {"a settings file cut short", true, Fixture().substr(0, 20000), "", 1,
       "lumatree: " + settings + ": not well-formed XML (line "},
      {"an operand", true, Fixture(), "extra", 2,
       "lumatree: install-doublecmd takes no operands (see lumatree --help)\n"},
      {"no module to register", true, Fixture(),
       "--module " + ShellQuote(scratch_.File("none.wcx")), 1,
       "lumatree: cannot load the module " + scratch_.File("none.wcx") + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(settings_);
    if (c.has_file) WriteFile(settings_, c.content);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
    EXPECT_TRUE(IsOneMessageLine(run.err)) << run.err;
    if (c.has_file) {
      EXPECT_EQ(ReadFile(settings_), c.content);
      EXPECT_EQ(Names(cfg_), std::set<std::string>{"doublecmd.xml"});
    } else {
      EXPECT_TRUE(Names(cfg_).empty());
    }
  }
}

// Without --config-dir the settings are where the file manager keeps them: below the home folder
// of the user database, whatever HOME and XDG_CONFIG_HOME say. The test never writes there: it
// runs only when that file does not exist, and sees the command name it.
TEST_F(InstallDoublecmdTest, FindsTheSettingsWhereTheFileManagerKeepsThem) {
  const struct passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string real = std::string(user->pw_dir) + "/.config/doublecmd/doublecmd.xml";
  if (std::filesystem::exists(real)) GTEST_SKIP() << "this user has Double Commander settings";

  const std::string home = scratch_.File("home");
  for (const std::string folder : {"home/.config/doublecmd", "xdg/doublecmd"}) {
    WriteFile(scratch_.File(folder + "/doublecmd.xml"), Fixture());
  }
  const RunResult run = RunLumatree(
      scratch_, "install-doublecmd",
      "env XDG_CONFIG_HOME=" + ShellQuote(scratch_.File("xdg")) + " HOME=" + ShellQuote(home));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("lumatree: there is no " + real)) << run.err;
  for (const std::string folder : {"home/.config/doublecmd", "xdg/doublecmd"}) {
    EXPECT_EQ(ReadFile(scratch_.File(folder + "/doublecmd.xml")), Fixture()) << folder;
  }
}

// A process named doublecmd (a copy of the shell, waiting on a pipe, so that it goes when the
// test goes) started with the arguments given, in the folder given.
class FakeFileManager {
 public:
  FakeFileManager(const std::string& program, const std::string& cwd,
                  const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> argv = {"doublecmd", "-c", "read line", "doublecmd"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    write_end_ = fds[1];
  }
  ~FakeFileManager() {
    if (write_end_ >= 0) close(write_end_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Ends the process and leaves it unreaped (a zombie) until this object goes.
  bool EndWithoutReaping() const {
    if (kill(pid_, SIGKILL) != 0) return false;
    for (int i = 0; i < 500; ++i) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) return true;
      usleep(10000);
    }
    return false;
  }
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int write_end_ = -1;
};

TEST_F(InstallDoublecmdTest, RefusesWhileTheFileManagerRunsWithTheseSettings) {
  const std::string program = scratch_.File("bin/doublecmd");
  std::filesystem::create_directories(scratch_.File("bin"));
  std::filesystem::copy_file("/bin/sh", program);
  std::filesystem::create_directories(scratch_.File("other"));
  struct Case {
    std::vector<std::string> args;
    bool refused;
  };
  const Case cases[] = {
      {{"--config-dir=" + cfg_}, true},
      {{"--config-dir", "cfg"}, true},  // relative to its own folder, the scratch folder
      {{"--CONFIG-DIR=" + scratch_.File("cfg/.")}, true},
      {{"--config-dir=" + scratch_.File("other")}, false},
      {{"--config-dir=" + scratch_.File("gone")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    WriteFile(settings_, Fixture());
    std::filesystem::remove(backup_);
    const FakeFileManager running(program, scratch_.path(), c.args);
    ASSERT_GT(running.pid(), 0);
    const RunResult run = Run("");
    if (c.refused) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "lumatree: Double Commander is running (process " +
                             std::to_string(running.pid()) +
                             "): quit it first, as it writes its settings again when it exits "
                             "and would undo the change\n");
      EXPECT_EQ(ReadFile(settings_), Fixture());
      EXPECT_FALSE(FileExists(backup_));
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(ReadFile(settings_), Fixture());
    }
  }

  // One that has exited writes nothing, even while nobody has waited for it yet.
  WriteFile(settings_, Fixture());
  std::filesystem::remove(backup_);
  const FakeFileManager ended(program, scratch_.path(), {"--config-dir=" + cfg_});
  ASSERT_GT(ended.pid(), 0);
  ASSERT_TRUE(ended.EndWithoutReaping());
  const RunResult run = Run("");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadFile(settings_), Fixture());
}

TEST_F(InstallDoublecmdTest, AFailedWriteLeavesTheSettingsAsTheyWere) {
  const std::string original = Fixture();
  WriteFile(settings_, original);

  // The backup cannot be written, even by root: the original is never touched.
  std::filesystem::create_directory(backup_);
  const RunResult no_backup = Run("");
  EXPECT_EQ(no_backup.status, 1);
  EXPECT_EQ(no_backup.err, "lumatree: cannot write " + backup_ +
                               ": Is a directory (the backup); nothing changed\n");
  EXPECT_EQ(ReadFile(settings_), original);
  EXPECT_EQ(Names(cfg_), (std::set<std::string>{"doublecmd.xml", "doublecmd.xml.bak"}));
  std::filesystem::remove(backup_);

  // The backup is written and the new settings are not (the disk is full by then).
  if (HaveFileSizeLimit()) {
    FileSizeLimit limit(original.size() + 10);
    const RunResult full = Run("");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "lumatree: cannot write " + settings_ + ": File too large\n");
  }
  EXPECT_EQ(ReadFile(settings_), original);
  EXPECT_EQ(Names(cfg_), (std::set<std::string>{"doublecmd.xml", "doublecmd.xml.bak"}));

  if (PermissionsStopWrites()) {
    std::filesystem::remove(backup_);
    chmod(cfg_.c_str(), 0555);
    const RunResult locked = Run("");
    chmod(cfg_.c_str(), 0755);
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(locked.err.starts_with("lumatree: cannot write " + backup_ + ": ")) << locked.err;
    EXPECT_EQ(ReadFile(settings_), original);
    EXPECT_EQ(Names(cfg_), std::set<std::string>{"doublecmd.xml"});
  }
}

TEST_F(InstallDoublecmdTest, KeepsALinkedSettingsFileAndItsPermissions) {
  // Settings kept with the user's other dotfiles and linked into place.
  const std::string real = Canonical(scratch_.path()) + "/dotfiles/doublecmd.xml";
  WriteFile(real, Fixture());
  chmod(real.c_str(), 0640);
  ASSERT_TRUE(LinkFile(real, settings_));

  const RunResult run = Run("");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(" (backup: " + real + ".bak)\n")) << run.out;
  EXPECT_TRUE(std::filesystem::is_symlink(settings_));
  EXPECT_EQ(LstEntries(real), "True|" + ModulePath() + "|" + std::to_string(ModuleCaps()) + "\n");
  for (const std::string& path : {real, real + ".bak"}) {
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, 0640u) << path;
  }
  EXPECT_EQ(ReadFile(real + ".bak"), Fixture());
}

}  // namespace
}  // namespace lumatree::testing
