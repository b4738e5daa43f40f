/*
 * Gives tests temporary folders, file reading and writing, deep paths, a file size limit and shell
 * commands, with separate Windows and POSIX versions where the systems differ. Most helpers that
 * fail record a test failure and carry on, so callers go on with an empty or partial result. The
 * classes do their work in the constructor and undo it in the destructor, so the object's scope is
 * the time the effect lasts. RunCommand is the base of the tool check and of the two prompt
 * runners, which return what the command printed and drop its exit status.
 */
#include "support/test_support.h"

#include "platform/platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace lumatree::testing {

#ifdef _WIN32
TempDir::TempDir() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  std::random_device random;
  // create_directory returns false for a name that already exists, so a collision just draws
  // another number, up to 100 times.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate = base / ("lumatree-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
  }
  if (path_.empty()) ADD_FAILURE() << "cannot create a temporary folder";
}
#else
TempDir::TempDir() {
  // An empty TMPDIR counts as unset; otherwise the pattern would begin at the file system's root.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/lumatree-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so the string holds the real folder name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder";
  }
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  if (std::getenv("LUMATREE_KEEP_TEMP") != nullptr) return;
  std::error_code ignored;
  // A test may have taken rights away from the folder, which would stop its removal, so the
  // owner's rights come back first. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

#ifdef _WIN32
std::string TempDir::File(std::string_view name) const {
  return path_ + "\\" + std::string(name);
}
#else
std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}
#endif

#ifdef _WIN32
std::string Ansi(std::string_view utf8) {
  return platform::Utf8ToAnsi(utf8);
}
#else
std::string Ansi(std::string_view utf8) {
  return std::string(utf8);
}
#endif

void WriteFile(const std::string& path, std::string_view bytes) {
  std::error_code ignored;
  // An error here can be ignored because opening the file then fails and is reported below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A failed read returns the same empty string as an empty file; only the recorded failure tells
// them apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return std::string();
  }
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Sets why only when the folder is missing, together with an empty result.
std::string SharedFixturesDir(std::string* why) {
  const std::string dir = LUMATREE_SHARED_FIXTURES;
  if (!std::filesystem::is_directory(dir)) {
    *why = "the shared sample folder " + dir + " is not there";
    return std::string();
  }
  return dir;
}

bool LinkFile(const std::string& target, const std::string& link) {
  std::error_code error;
#ifdef _WIN32
  // The copy is writable, so that the test can remove it; the samples may be read-only.
  if (std::filesystem::copy_file(target, link, error)) {
    std::filesystem::permissions(link, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
  }
#else
  // A relative target is resolved from the link's own folder, not from the working directory.
  std::filesystem::create_symlink(target, link, error);
#endif
  if (error)
    ADD_FAILURE() << "cannot put " << target << " under " << link << ": " << error.message();
  return !error;
}

#ifdef _WIN32
namespace {

// The suites pin their time zone with TZ, as POSIX reads it. The Windows C run-time reads TZ too,
// but knows only the US rules for summer time; wine sets the system's zone from TZ (the Linux
// side's) instead, with the zone's own rules. So the run-time is made to follow the system.
const bool kSystemTimeZone = [] {
  // Nothing after the equals sign removes TZ from the environment; _tzset then makes the run-time
  // read its zone again.
  _putenv("TZ=");
  _tzset();
  return true;
}();

}  // namespace

bool PermissionsStopWrites() {
  return false;
}

bool HaveFileSizeLimit() {
  return false;
}

FileSizeLimit::FileSizeLimit(unsigned long) : saved_soft_limit_(0), saved_handler_(nullptr) {
  ADD_FAILURE() << "Windows has no file size limit: check HaveFileSizeLimit() first";
}

FileSizeLimit::~FileSizeLimit() = default;

int RunCommand(const std::string& command, std::string* out) {
  if (out != nullptr) *out = "the Windows build runs no shell command: " + command;
  return -1;
}
#else
bool PermissionsStopWrites() {
  // Root passes the permission checks, so a test that relies on a refused write means something
  // only for other users.
  return geteuid() != 0;
}

// Builds folders until the path is exactly folder_length long, counting one separator for each
// name. With a root of 20 and a folder_length of 500, the names are 200, 200 and 77 long: 20 + 201
// + 201 + 78 = 500.
DeepFile::DeepFile(const std::string& root, size_t folder_length, size_t leaf_length)
    : root_(root), leaf_(leaf_length, 'f') {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t length = root.size();
  while (fd >= 0 && length < folder_length) {
    // Each name at most 200 characters (a file system takes 255), the last one what is left.
    const size_t name_length = std::min<size_t>(200, folder_length - length - 1);
    folders_.push_back(std::string(name_length, static_cast<char>('a' + folders_.size() % 26)));
    length += 1 + name_length;
    // Each step is relative to the parent's descriptor, because the full path may exceed what the
    // system accepts in one call.
    const int next = mkdirat(fd, folders_.back().c_str(), 0777) == 0
                         ? openat(fd, folders_.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    close(fd);
    fd = next;
  }
  const int file = fd >= 0 ? openat(fd, leaf_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666) : -1;
  if (file < 0 || length != folder_length)
    ADD_FAILURE() << "cannot make a deep file below " << root;
  if (file >= 0) close(file);
  if (fd >= 0) close(fd);
}

// Goes down again by descriptor and keeps them all open, since each folder must be removed through
// its parent. fds[0] is the root and fds[i] is folders_[i - 1]; a failed open ends the descent
// with a negative last entry.
DeepFile::~DeepFile() {
  std::vector<int> fds = {open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (const std::string& folder : folders_) {
    if (fds.back() < 0) break;
    fds.push_back(openat(fds.back(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (fds.back() >= 0) unlinkat(fds.back(), leaf_.c_str(), 0);
  // Runs from the deepest folder up to index 1, because a folder must be empty before it can be
  // removed; the root itself stays.
  for (size_t i = fds.size(); i-- > 1;) {
    if (fds[i] >= 0) close(fds[i]);
    if (fds[i - 1] >= 0) unlinkat(fds[i - 1], folders_[i - 1].c_str(), AT_REMOVEDIR);
  }
  if (fds[0] >= 0) close(fds[0]);
}

bool HaveFileSizeLimit() {
  return true;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "getrlimit failed";
  saved_soft_limit_ = limit.rlim_cur;
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
  // error the tested code can handle.
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, as an unprivileged process could not raise a lowered hard limit
  // again. It holds for the whole process, not just for the file under test.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "setrlimit failed";
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = saved_soft_limit_;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "cannot restore the file size limit";
  std::signal(SIGXFSZ, saved_handler_);
}

// Returns the exit status, 128 plus the signal number if a signal ended the shell (137 for signal
// 9), or -1 if it could not be run. Only standard output is captured.
int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string output;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  const int status = pclose(pipe);
  if (out != nullptr) *out = output;
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Within single quotes only the quote itself is special, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool HaveTool(const std::string& tool) {
  // On Windows RunCommand returns -1, so every tool counts as missing there.
  return RunCommand("command -v " + tool + " >/dev/null 2>&1") == 0;
}

// The keys are used as printf's format, so backslashes and percent signs have printf's meaning,
// and a single quote in keys or args would end the shell's quoting. script gives the tool a
// terminal and passes the piped keys to it; timeout ends a prompt that waits for more keys after
// 20 seconds.
std::string SeamPromptOnTerminal(const std::string& args, const std::string& keys) {
  const std::string tool = std::string(LUMATREE_BINARY_DIR) + "/test-tools/seam_prompt";
  std::string out;
  RunCommand("printf '" + keys + "' | timeout 20 script -qec '" + tool + " " + args + "' /dev/null",
             &out);
  return out;
}

std::string SeamPromptWithoutTerminal(const std::string& args) {
  std::string out;
  // Redirecting the input is not enough, since a program can still open /dev/tty; setsid starts a
  // session with no controlling terminal. With -w it waits for the tool to end.
  RunCommand("setsid -w " + std::string(LUMATREE_BINARY_DIR) + "/test-tools/seam_prompt " + args +
                 " </dev/null",
             &out);
  return out;
}

}  // namespace lumatree::testing
