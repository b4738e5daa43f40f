// Nothing is lost, whatever stops a pack or a delete: the real module, called as a host calls it,
// with a progress callback, against every fault a host's user meets. After a failure the old list
// is byte for byte as it was and no temporary file is left beside it; after a success the list
// reads back with every entry it should hold; the result code says which it was.
//
// Faults: a cancel at each progress callback in turn; a full disk (a file size limit in the child
// that packs, and a full tmpfs); a list that cannot be replaced (immutable, on a read-only mount,
// or read-only to the user who packs); the source folder disappearing part-way; and archives in the
// selection cut or overwritten at every sixteenth of their length.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/module_host.h"

namespace lumatree::testing {
namespace {

namespace fs = std::filesystem;

bool RunIn(const std::string& dir, const std::string& command) {
  std::string out;
  const int status = RunCommand("cd " + ShellQuote(dir) + " && { " + command + " ; } 2>&1", &out);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return status == 0;
}

std::set<std::string> AsSet(const std::vector<std::string>& names) {
  return std::set<std::string>(names.begin(), names.end());
}

std::string Join(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "  " + name + "\n";
  return text;
}

// Temporary files the writer left beside the list: any name but the list's own and the filler.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& list) {
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != fs::path(list).filename().string() && name != "filler") left.push_back(name);
  }
  return left;
}

// A fault that stands until the object goes.
class Undo {
 public:
  Undo() = default;
  explicit Undo(std::function<void()> undo) : undo_(std::move(undo)) {}
  Undo(Undo&& other) noexcept : undo_(std::move(other.undo_)) { other.undo_ = nullptr; }
  Undo& operator=(Undo&& other) noexcept {
    Release();
    undo_ = std::move(other.undo_);
    other.undo_ = nullptr;
    return *this;
  }
  ~Undo() { Release(); }

 private:
  void Release() {
    if (undo_) undo_();
    undo_ = nullptr;
  }
  std::function<void()> undo_;
};

// Sets or clears the immutable flag (chattr +i): then not even root can replace or rename the file.
bool SetImmutable(const std::string& path, bool on, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot open the list: ") + std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!ok) *why = std::string("the immutable flag cannot be set here: ") + std::strerror(errno);
  close(fd);
  return ok;
}

enum class Fault {
  kNone,
  kCancelAt,        // the progress callback answers 0 at its at-th call
  kVanishAt,        // the progress callback removes `vanish` at its at-th call
  kFileSizeLimit,   // files may grow to `at` bytes (RLIMIT_FSIZE, SIGXFSZ ignored)
  kNoSpace,         // the list lies on a tmpfs with no room left
  kImmutableList,   // the list carries the immutable flag: the rename over it fails
  kReadOnlyMount,   // the list's folder is a read-only bind mount: nothing can be created there
  kReadOnlyToUser,  // the list is mode 0444 and the pack runs as an unprivileged user
  kRenameRefused,   // an unprivileged user may write the list but not rename over it: it is
                    // another user's, in a folder with the sticky bit (as in /tmp)
};

struct Scenario {
  Fault fault = Fault::kNone;
  size_t at = 0;
  std::string vanish{};  // kVanishAt: what goes, relative to the test's folder

  std::string Describe() const {
    switch (fault) {
      case Fault::kNone:
        return "no fault";
      case Fault::kCancelAt:
        return "cancel at callback " + std::to_string(at);
      case Fault::kVanishAt:
        return vanish + " vanishes at callback " + std::to_string(at);
      case Fault::kFileSizeLimit:
        return "files limited to " + std::to_string(at) + " bytes";
      case Fault::kNoSpace:
        return "a full tmpfs";
      case Fault::kImmutableList:
        return "an immutable list";
      case Fault::kReadOnlyMount:
        return "a read-only mount";
      case Fault::kReadOnlyToUser:
        return "a list read-only to an unprivileged user";
      case Fault::kRenameRefused:
        return "another user's list in a sticky folder";
    }
    return "?";
  }
  bool FailsTheWrite() const {
    return fault == Fault::kFileSizeLimit || fault == Fault::kNoSpace ||
           fault == Fault::kImmutableList || fault == Fault::kReadOnlyMount ||
           fault == Fault::kReadOnlyToUser || fault == Fault::kRenameRefused;
  }
};

// One progress callback seen in an undisturbed pack.
struct Call {
  bool has_name;
  std::string name;
};

constexpr unsigned kAlarmSeconds = 120;
constexpr uid_t kNobody = 65534;
// The old list's mode: readable by its owner's group only, as a catalogue of private files is.
constexpr mode_t kListMode = 0640;
// 2020-06-01 12:34:56 UTC, the time of every file in the source folder.
constexpr time_t kSourceTime = 1591014896;

class FaultMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMATREE_REQUIRE_MODULE();
    if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed (Debian package zip)";
    // The selection: plain files, a folder that may vanish, a ZIP and a TAR whose entries the
    // listers report one by one through the callback.
    WriteFile(Pristine("a.txt"), "alpha");
    WriteFile(Pristine("b.txt"), "bee");
    WriteFile(Pristine("gone/x.txt"), "x");
    WriteFile(Pristine("gone/deeper/z.txt"), "zz");
    WriteFile(dir_.File("content/inner/one.txt"), "one");
    WriteFile(dir_.File("content/inner/two.txt"), "two");
    ASSERT_TRUE(RunIn(dir_.File("content"), "zip -qr " + ShellQuote(Pristine("t.zip")) + " inner"));
    ASSERT_TRUE(RunIn(dir_.File("content"), "tar -cf " + ShellQuote(Pristine("t.tar")) + " inner"));
    fs::create_directories(Lists());
    old_list_ = ListText(Source(""), {
                                         "notes.txt\t120\t2013.9.18\t22:49.16",
                                         "old\\\t0\t2013.9.1\t10:5.0",
                                         "kept.txt\t7\t2013.9.1\t10:5.0",
                                     });
  }

  std::string Pristine(const std::string& name) const { return dir_.File("pristine/" + name); }
  std::string Source(const std::string& name) const { return dir_.File("src/" + name); }
  std::string Lists() const { return dir_.File("lists"); }
  std::string List() const { return Lists() + "/catalogue.lst"; }

  // The source folder and the old list, as every scenario starts. Every source entry gets the same
  // time in every scenario: a copy made in a later second could write a list of another length
  // (times are written without leading zeros), and a file size limit below the undisturbed list's
  // length would then no longer be sure to fail the write.
  void Restore() {
    std::error_code ignored;
    fs::remove_all(Source(""), ignored);
    fs::copy(Pristine(""), Source(""), fs::copy_options::recursive);
    const timespec times[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Source(""))) {
      ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
          << entry.path();
    }
    WriteFile(List(), old_list_);
    chmod(List().c_str(), kListMode);
  }

  // Sets the fault up; the returned object takes it down. *why says why it cannot be set up here
  // (and the scenario is skipped).
  Undo SetUpFault(const Scenario& s, std::string* why) {
    switch (s.fault) {
      case Fault::kImmutableList:
        if (!SetImmutable(List(), true, why)) return Undo();
        return Undo([this] {
          std::string ignored;
          SetImmutable(List(), false, &ignored);
        });
      case Fault::kReadOnlyMount:
        if (mount(Lists().c_str(), Lists().c_str(), nullptr, MS_BIND, nullptr) != 0) {
          *why = std::string("cannot bind-mount: ") + std::strerror(errno);
          return Undo();
        }
        {
          Undo unmount([this] { umount2(Lists().c_str(), MNT_DETACH); });
          if (mount(nullptr, Lists().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
              0) {
            *why = std::string("cannot remount read-only: ") + std::strerror(errno);
            return Undo();
          }
          return unmount;
        }
      case Fault::kNoSpace: {
        if (mount("tmpfs", Lists().c_str(), "tmpfs", 0, "size=128k") != 0) {
          *why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
          return Undo();
        }
        Undo unmount([this] { umount2(Lists().c_str(), MNT_DETACH); });
        WriteFile(List(), old_list_);
        // Fill what is left; the last write fails for want of room.
        std::ofstream filler(Lists() + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) filler.flush();
        return unmount;
      }
      case Fault::kReadOnlyToUser:
        if (geteuid() == 0) {
          // The user must reach the list and write in its folder: only the mode protects it.
          chmod(dir_.path().c_str(), 0755);
          chmod(Lists().c_str(), 0777);
          RunCommand("chmod -R a+rX " + ShellQuote(Source("")));
        }
        chmod(List().c_str(), 0444);
        return Undo([this] {
          chmod(List().c_str(), kListMode);
          chmod(Lists().c_str(), 0755);
          chmod(dir_.path().c_str(), 0700);
        });
      case Fault::kRenameRefused:
        if (geteuid() != 0) {
          *why = "only root can make the list another user's";
          return Undo();
        }
        chmod(dir_.path().c_str(), 0755);
        chmod(Lists().c_str(), 01777);
        chmod(List().c_str(), 0666);
        RunCommand("chmod -R a+rX " + ShellQuote(Source("")));
        return Undo([this] {
          chmod(List().c_str(), kListMode);
          chmod(Lists().c_str(), 0755);
          chmod(dir_.path().c_str(), 0700);
        });
      default:
        return Undo();
    }
  }

  // Runs op in a child under the scenario's fault; its result code.
  ChildOutcome RunUnderFault(const Scenario& s, const std::function<int()>& op) {
    return RunInChild(
        [&]() -> int {
          if (s.fault == Fault::kFileSizeLimit) {
            FileSizeLimit limit(s.at);
            return op();
          }
          if ((s.fault == Fault::kReadOnlyToUser || s.fault == Fault::kRenameRefused) &&
              geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
              return 253;
            }
          }
          return op();
        },
        kAlarmSeconds);
  }

  // Checks what every scenario must leave: the old list untouched after a failure, no temporary
  // file, and the code expected.
  void CheckOutcome(const ChildOutcome& run, int expected_code) {
    ASSERT_TRUE(run.exited) << "killed by signal " << run.code;
    EXPECT_EQ(run.code, expected_code);
    EXPECT_EQ(Leftovers(Lists(), List()), std::vector<std::string>{});
    if (expected_code != kPackerOk) {
      EXPECT_EQ(ReadFile(List()), old_list_);
    } else {
      // A rewritten list keeps who may read it.
      struct stat st;
      ASSERT_EQ(stat(List().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, kListMode);
    }
  }

  TempDir dir_;
  std::string old_list_;
};

const std::vector<std::string> kOldEntries = {"notes.txt", "old/", "old/kept.txt"};
const std::vector<std::string> kSelection = {
    "a.txt", "gone/", "gone/x.txt", "gone/deeper/", "gone/deeper/z.txt", "t.zip", "t.tar", "b.txt"};

// What an item of the selection puts in the list: itself, and an archive its contents.
bool EntryOfItem(const std::string& entry, const std::string& item) {
  if (entry == item) return true;
  if (item.back() == '/') return false;
  return entry == item + "/" || entry.starts_with(item + "/");
}

TEST_F(FaultMatrixTest, PackingIntoAnExistingList) {
  // The undisturbed pack: every callback, and the entries the list then holds.
  Restore();
  std::vector<Call> calls;
  ModuleHost::Get().SetProgress([&calls](const char* name, int) {
    calls.push_back({name != nullptr, name != nullptr ? name : ""});
    return 1;
  });
  ASSERT_EQ(ModuleHost::Get().Pack(List(), Source(""), kSelection), kPackerOk);
  ModuleHost::Get().SetProgress(nullptr);
  const std::optional<std::vector<std::string>> packed = ModuleHost::Get().Browse(List());
  ASSERT_TRUE(packed.has_value());
  const std::set<std::string> reference = AsSet(*packed);
  const std::string packed_text = ReadFile(List());
  for (const std::string& entry : kOldEntries) EXPECT_EQ(reference.count(entry), 1u) << entry;
  for (const char* entry :
       {"a.txt", "b.txt", "gone/", "gone/x.txt", "gone/deeper/", "gone/deeper/z.txt", "t.zip/",
        "t.zip/inner/one.txt", "t.zip/inner/two.txt", "t.tar/", "t.tar/inner/one.txt"}) {
    EXPECT_EQ(reference.count(entry), 1u) << entry << " missing from\n" << Join(reference);
  }

  // Which call comes first for each item of the selection: the item's own first report, before
  // which it is not yet listed.
  std::vector<size_t> first_call;
  bool expect_item = true;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (expect_item) {
      ASSERT_TRUE(calls[i].has_name);
      first_call.push_back(i + 1);
      expect_item = false;
    } else if (calls[i].has_name) {
      expect_item = true;  // the call after the item
    }
  }
  ASSERT_EQ(first_call.size(), kSelection.size());

  std::vector<Scenario> scenarios = {{Fault::kNone}};
  for (size_t at = 1; at <= calls.size(); ++at) scenarios.push_back({Fault::kCancelAt, at});
  for (const char* vanish : {"src/gone", "src"}) {
    for (size_t at = 1; at <= calls.size(); ++at) {
      scenarios.push_back({Fault::kVanishAt, at, vanish});
    }
  }
  for (const size_t limit : {size_t{0}, size_t{100}, packed_text.size() - 1}) {
    scenarios.push_back({Fault::kFileSizeLimit, limit});
  }
  for (const Fault fault : {Fault::kNoSpace, Fault::kImmutableList, Fault::kReadOnlyMount,
                            Fault::kReadOnlyToUser, Fault::kRenameRefused}) {
    scenarios.push_back({fault});
  }

  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.Describe());
    Restore();
    std::string why;
    Undo fault = SetUpFault(s, &why);
    if (!why.empty()) {
      std::cout << "[ SKIPPED  ] " << s.Describe() << ": " << why << "\n";
      continue;
    }
    size_t seen = 0;
    ModuleHost::Get().SetProgress([&](const char*, int) {
      ++seen;
      if (s.fault == Fault::kCancelAt && seen == s.at) return 0;
      if (s.fault == Fault::kVanishAt && seen == s.at) fs::remove_all(dir_.File(s.vanish));
      return 1;
    });
    const ChildOutcome run =
        RunUnderFault(s, [&] { return ModuleHost::Get().Pack(List(), Source(""), kSelection); });
    ModuleHost::Get().SetProgress(nullptr);

    const int expected = s.fault == Fault::kCancelAt ? kPackerEAborted
                         : s.FailsTheWrite()         ? kPackerEWrite
                                                     : kPackerOk;
    CheckOutcome(run, expected);  // while the fault stands: a tmpfs hides the folder below it
    // The same pack gives the same bytes: the limit one byte short of them is sure to fail it.
    if (s.fault == Fault::kNone) {
      EXPECT_EQ(ReadFile(List()), packed_text);
    }
    fault = Undo();
    if (expected != kPackerOk) continue;

    std::set<std::string> want = reference;
    if (s.fault == Fault::kVanishAt) {
      // The driver queries names a batch ahead of reporting them, and a selection this small is
      // one batch: every item was looked at before the first call, and keeps its line when its
      // folder goes later. But an archive reached after its folder went can no longer be opened:
      // it is a plain file line.
      for (size_t i = 0; i < kSelection.size(); ++i) {
        const bool inside = s.vanish == "src" || kSelection[i].starts_with("gone/");
        if (!inside || first_call[i] < s.at) continue;
        const std::string& item = kSelection[i];
        if (item.back() != '/' && want.count(item + "/") != 0) {
          std::erase_if(want, [&](const std::string& e) { return EntryOfItem(e, item); });
          want.insert(item);
        }
      }
    }
    const std::optional<std::vector<std::string>> got = ModuleHost::Get().Browse(List());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(Join(AsSet(*got)), Join(want));
  }
}

TEST_F(FaultMatrixTest, DeletingFromAList) {
  const std::vector<std::string> doomed = {"notes.txt", "old/kept.txt"};
  std::vector<Scenario> scenarios = {{Fault::kNone}};
  for (const size_t limit : {size_t{0}, size_t{10}}) {
    scenarios.push_back({Fault::kFileSizeLimit, limit});
  }
  for (const Fault fault : {Fault::kNoSpace, Fault::kImmutableList, Fault::kReadOnlyMount,
                            Fault::kReadOnlyToUser, Fault::kRenameRefused}) {
    scenarios.push_back({fault});
  }
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.Describe());
    Restore();
    std::string why;
    Undo fault = SetUpFault(s, &why);
    if (!why.empty()) {
      std::cout << "[ SKIPPED  ] " << s.Describe() << ": " << why << "\n";
      continue;
    }
    // A delete reports no progress, so there is nothing to cancel: a callback that would cancel
    // must never be reached (the child then exits with kCalledBack).
    constexpr int kCalledBack = 250;
    const ChildOutcome run = RunUnderFault(s, [&] {
      bool called = false;
      ModuleHost::Get().SetProgress([&called](const char*, int) {
        called = true;
        return 0;
      });
      const int result = ModuleHost::Get().Delete(List(), doomed);
      return called ? kCalledBack : result;
    });

    // A list that cannot be rewritten is reported as one that cannot be opened for rewriting.
    CheckOutcome(run, s.FailsTheWrite() ? kPackerEOpen : kPackerOk);
    fault = Undo();
    if (s.FailsTheWrite()) continue;
    const std::optional<std::vector<std::string>> got = ModuleHost::Get().Browse(List());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(Join(AsSet(*got)), Join({"old/"}));
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged archives in the selection.

struct ArchiveMaker {
  const char* name;
  const char* tool;
  const char* package;
  const char* command;  // run in the folder holding inner/, writing OUT
};

const ArchiveMaker kMakers[] = {
    {"t.zip", "zip", "zip", "zip -qr OUT inner"},
    {"t.tar", "tar", "tar", "tar -cf OUT inner"},
    {"t.tgz", "gzip", "gzip", "tar -czf OUT inner"},
    {"t.iso", "genisoimage", "genisoimage", "genisoimage -quiet -J -o OUT inner"},
    {"t.cab", "gcab", "gcab",
     "gcab -cz OUT inner/one.txt inner/two.txt inner/big.bin inner/sub/three.txt"},
    {"t.arj", "arj", "arj", "arj a -r -y OUT inner >/dev/null"},
};

TEST_F(FaultMatrixTest, ArchivesCutOrOverwrittenAtEverySixteenth) {
  // Contents large enough that the sixteenths fall in headers and data alike.
  std::string big(40000, '\0');
  uint32_t x = 12345;
  for (char& c : big) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  WriteFile(dir_.File("content/inner/big.bin"), big);
  WriteFile(dir_.File("content/inner/sub/three.txt"), "three");

  for (const ArchiveMaker& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    if (!HaveTool(maker.tool)) {
      std::cout << "[ SKIPPED  ] " << maker.name << ": " << maker.tool
                << " is not installed (Debian package " << maker.package << ")\n";
      continue;
    }
    const std::string archive = dir_.File(std::string("made/") + maker.name);
    fs::create_directories(dir_.File("made"));
    std::string command = maker.command;
    command.replace(command.find("OUT"), 3, ShellQuote(archive));
    ASSERT_TRUE(RunIn(dir_.File("content"), command));
    const std::string bytes = ReadFile(archive);
    const std::string item = maker.name;

    // What the whole archive lists.
    Restore();
    WriteFile(Source(item), bytes);
    ASSERT_EQ(ModuleHost::Get().Pack(List(), Source(""), {"a.txt", item}), kPackerOk);
    std::set<std::string> whole;
    const std::optional<std::vector<std::string>> listed = ModuleHost::Get().Browse(List());
    ASSERT_TRUE(listed.has_value());
    for (const std::string& e : *listed) {
      if (e.starts_with(item + "/")) whole.insert(e);
    }
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](const std::string& e) {
      return e.ends_with("/one.txt");
    })) << Join(whole);

    for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
      const size_t at = bytes.size() * sixteenth / 16;
      std::string overwritten = bytes;
      for (size_t i = at; i < std::min(bytes.size(), at + 64); ++i) {
        overwritten[i] = static_cast<char>(0xA5 ^ (i * 7));
      }
      for (const bool cut : {true, false}) {
        SCOPED_TRACE((cut ? "cut at " : "overwritten at ") + std::to_string(at));
        Restore();
        WriteFile(Source(item), cut ? bytes.substr(0, at) : overwritten);
        const ChildOutcome run = RunInChild(
            [&] {
              return ModuleHost::Get().Pack(List(), Source(""), {"a.txt", item});
            },
            kAlarmSeconds);
        CheckOutcome(run, kPackerOk);
        const std::optional<std::vector<std::string>> got = ModuleHost::Get().Browse(List());
        ASSERT_TRUE(got.has_value());
        const std::set<std::string> entries = AsSet(*got);
        for (const std::string& e : kOldEntries) EXPECT_EQ(entries.count(e), 1u) << e;
        EXPECT_EQ(entries.count("a.txt"), 1u);
        // The archive stays in the list, as a directory or (when nothing could be read) a file.
        EXPECT_EQ(entries.count(item) + entries.count(item + "/"), 1u) << Join(entries);
        if (cut) {
          // A cut archive can only list what the whole one lists.
          for (const std::string& e : entries) {
            if (e.starts_with(item + "/")) {
              EXPECT_EQ(whole.count(e), 1u) << e;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumatree::testing
