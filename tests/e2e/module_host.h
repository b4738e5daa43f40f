// A small host for end-to-end suites that call the real module's exports directly, as a file
// manager does: the module loaded with dlopen from a private copy (so that no settings file of the
// build plays a part), one progress callback that the test steers, the calls with their name lists
// in the host's form, the list read back through the module, and operations run in a forked child
// whose time, peak memory and way of ending are measured.
#ifndef LUMATREE_TESTS_E2E_MODULE_HOST_H_
#define LUMATREE_TESTS_E2E_MODULE_HOST_H_

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"
#include "lumatree/packer_api.h"
#include "support/test_support.h"

namespace lumatree::testing {

// What a host calls while the test runs: answers 0 (cancel) or anything else (go on).
using ProgressHandler = std::function<int(const char* name, int size)>;

class ModuleHost {
 public:
  // The module, loaded once per test program from a copy in a folder of its own.
  static ModuleHost& Get() {
    static ModuleHost* host = new ModuleHost();
    return *host;
  }

  bool loaded() const { return pack_ != nullptr; }
  const std::string& error() const { return error_; }

  // Every call of the progress callback goes to handler until the next SetProgress; none: go on.
  void SetProgress(ProgressHandler handler) { handler_ = std::move(handler); }

  // PackFiles with the names (host form: '/', directories may end in '/') relative to source.
  int Pack(const std::string& list, const std::string& source,
           const std::vector<std::string>& names) {
    std::string list_arg = list;
    std::string source_arg = source;
    std::string add_list = NameList(names);
    return pack_(list_arg.data(), nullptr, source_arg.data(), add_list.data(), 0);
  }

  int Delete(const std::string& list, const std::vector<std::string>& names) {
    std::string list_arg = list;
    std::string delete_list = NameList(names);
    return delete_(list_arg.data(), delete_list.data());
  }

  // The entries the module reports for a list ("name" as the host sees it: '/' and a trailing
  // '/' for directories), or nothing when it does not open.
  std::optional<std::vector<std::string>> Browse(const std::string& list) {
    OpenArchiveRecord record = {};
    record.ArcName = list.c_str();
    record.OpenMode = kPackerOpenList;
    ArchiveHandle handle = open_(&record);
    if (handle == nullptr) return std::nullopt;
    std::vector<std::string> names;
    HeaderRecordEx header;
    while (read_header_ex_(handle, &header) == kPackerOk) names.emplace_back(header.FileName);
    close_(handle);
    return names;
  }

  // How many entries the module reports, reading as a host browses (ReadHeaderEx); -1 when the
  // list does not open.
  long long CountEntries(const std::string& list) {
    OpenArchiveRecord record = {};
    record.ArcName = list.c_str();
    record.OpenMode = kPackerOpenList;
    ArchiveHandle handle = open_(&record);
    if (handle == nullptr) return -1;
    long long count = 0;
    HeaderRecordEx header;
    while (read_header_ex_(handle, &header) == kPackerOk) ++count;
    close_(handle);
    return count;
  }

 private:
  ModuleHost() {
    const std::string copy = folder_.File("lumatree.wcx");
    std::error_code error;
    std::filesystem::copy_file(std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx", copy, error);
    if (error) {
      error_ = "cannot copy the module: " + error.message();
      return;
    }
    handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error_ = dlerror();
      return;
    }
    open_ = reinterpret_cast<OpenArchiveFn>(dlsym(handle_, "OpenArchive"));
    read_header_ex_ = reinterpret_cast<ReadHeaderExFn>(dlsym(handle_, "ReadHeaderEx"));
    close_ = reinterpret_cast<CloseArchiveFn>(dlsym(handle_, "CloseArchive"));
    delete_ = reinterpret_cast<DeleteFilesFn>(dlsym(handle_, "DeleteFiles"));
    auto set_progress =
        reinterpret_cast<SetProcessDataProcFn>(dlsym(handle_, "SetProcessDataProc"));
    auto pack = reinterpret_cast<PackFilesFn>(dlsym(handle_, "PackFiles"));
    if (!open_ || !read_header_ex_ || !close_ || !delete_ || !set_progress || !pack) {
      error_ = "an export is missing";
      return;
    }
    set_progress(nullptr, &ModuleHost::Progress);
    pack_ = pack;
  }

  static std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    return list + '\0';
  }

  static int LUMATREE_CALL Progress(char* name, int size) {
    const ProgressHandler& handler = Get().handler_;
    return handler ? handler(name, size) : 1;
  }

  TempDir folder_;
  std::string error_;
  void* handle_ = nullptr;
  OpenArchiveFn open_ = nullptr;
  ReadHeaderExFn read_header_ex_ = nullptr;
  CloseArchiveFn close_ = nullptr;
  DeleteFilesFn delete_ = nullptr;
  PackFilesFn pack_ = nullptr;
  ProgressHandler handler_;
};

#define LUMATREE_REQUIRE_MODULE()                                                              \
  do {                                                                                         \
    if (!::lumatree::testing::ModuleHost::Get().loaded()) {                                    \
      FAIL() << "the module did not load: " << ::lumatree::testing::ModuleHost::Get().error(); \
    }                                                                                          \
  } while (0)

// How an operation run in a child process ended.
struct ChildOutcome {
  bool exited = false;  // false: killed by a signal (the alarm, when it ran too long)
  int code = -1;        // its exit code (the operation's result), or the signal
  double seconds = 0;   // wall-clock time from fork to its end
  long growth_kib = 0;  // its peak resident memory over what it had when it started
};

// Runs body in a forked child and returns how it ended; body's result (0 to 255) is the exit code.
// The child is killed by SIGALRM after alarm_seconds, so that a hang fails the test instead of
// holding it. It leaves by _exit: nothing of the test program's own runs twice.
inline ChildOutcome RunInChild(const std::function<int()>& body, unsigned alarm_seconds) {
  int pipe_fds[2];
  ChildOutcome outcome;
  if (pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return outcome;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return outcome;
  }
  if (pid == 0) {
    close(pipe_fds[0]);
    // No terminal: a question the module would ask there is answered as it is without one.
    setsid();
    signal(SIGALRM, SIG_DFL);
    alarm(alarm_seconds);
    // What the child holds already: the parent's pages, counted in its resident set from the start.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const long baseline = usage.ru_maxrss;
    if (write(pipe_fds[1], &baseline, sizeof baseline) != sizeof baseline) _exit(254);
    close(pipe_fds[1]);
    _exit(body() & 0xFF);
  }
  close(pipe_fds[1]);
  long baseline = 0;
  if (read(pipe_fds[0], &baseline, sizeof baseline) != sizeof baseline) baseline = 0;
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  outcome.growth_kib = usage.ru_maxrss - baseline;
  return outcome;
}

// Builds with the sanitizers or without optimisation run several times slower; a time bound is
// stretched for them, and a memory bound cannot hold as such (the sanitizers keep shadow memory
// and quarantine).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
#if defined(NDEBUG)
inline constexpr bool kOptimized = true;
#else
inline constexpr bool kOptimized = false;
#endif
inline constexpr double kSlowBuildFactor = kSanitized || !kOptimized ? 5.0 : 1.0;

}  // namespace lumatree::testing

#endif  // LUMATREE_TESTS_E2E_MODULE_HOST_H_
