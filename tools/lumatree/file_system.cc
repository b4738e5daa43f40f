#include "file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <direct.h>
#include <sys/utime.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumatree::cli {

std::string DirectoryOfRunningBinary() {
#if defined(_WIN32)
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    // A result that fills the buffer may be cut short, so only a smaller length is accepted.
    // Doubling from 260 ends at 33280, the first size past the limit below.
    if (length < buffer.size())
      return ParentOf(WithSlashes(std::string_view(buffer.data(), length)));
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);  // cut short: try again with room to spare
  }
#else
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink adds no NUL and does not report a cut, so the text is taken by length, and a full
    // buffer counts as too small.
    if (static_cast<size_t>(length) < buffer.size()) {
      return ParentOf(std::string_view(buffer.data(), static_cast<size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);  // cut short: try again with room to spare
  }
#endif
}

size_t RootLength(std::string_view path) {
#if defined(_WIN32)
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
    // "C:/x" has root 3, while "C:x", which has no slash after the drive, has root 2.
    return path.size() >= 3 && path[2] == '/' ? 3 : 2;
  }
  if (path.starts_with("//")) {
    // "//server/share/": the server and the share name are both part of the root.
    size_t end = path.find('/', 2);
    if (end != std::string_view::npos) end = path.find('/', end + 1);
    // For "//server/share/x" the two searches stop at 8 and 14, giving 15; without a slash after
    // the share the whole path is root.
    return end == std::string_view::npos ? path.size() : end + 1;
  }
#endif
  return path.starts_with('/') ? 1 : 0;
}

std::string WithSlashes(std::string_view path) {
  std::string out(path);
#if defined(_WIN32)
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
#endif
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string ParentOf(std::string_view path) {
  const size_t root = RootLength(path);
  while (path.size() > root && path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (root > 0 && path.size() <= root) return std::string(path.substr(0, root));  // the root's own
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // The last slash belongs to the root here: "/usr" gives "/", not an empty string.
  if (slash < root) return std::string(path.substr(0, root));
  return std::string(path.substr(0, slash));
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string CanonicalPath(const std::string& path) {
#if defined(_WIN32)
  char* full = _fullpath(nullptr, path.c_str(), 0);
  std::string out = full != nullptr ? WithSlashes(full) : std::string();
  std::free(full);
  if (!out.empty() && GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES) out.clear();
  return out;
#else
  char* full = realpath(path.c_str(), nullptr);
  std::string out = full != nullptr ? full : "";
  std::free(full);
  return out;
#endif
}

Outcome MakeDirectories(const std::string& path) {
  // ParentOf returns "" for a single relative name such as "a", so climbing a relative path ends
  // here.
  if (path.empty()) return Outcome::Ok();
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Outcome::Ok();
    return Outcome::Failure("cannot create directory " + path + ": a file of that name exists");
  }
  if (errno != ENOENT) {
    // The text is fetched before the message is built, as building strings may change errno.
    const std::string why = LastErrorText();
    return Outcome::Failure("cannot create directory " + path + ": " + why);
  }
  // mkdir creates just the last part of a path, so the parent has to be there first.
  if (Outcome parent = MakeDirectories(ParentOf(path)); !parent.ok()) return parent;
#if defined(_WIN32)
  const int made = _mkdir(path.c_str());
#else
  const int made = mkdir(path.c_str(), 0777);
#endif
  // Another process may have created the directory since the stat call, so EEXIST counts as
  // success.
  if (made != 0 && errno != EEXIST) {
    const std::string why = LastErrorText();
    return Outcome::Failure("cannot create directory " + path + ": " + why);
  }
  return Outcome::Ok();
}

void SetModificationTime(const std::string& path, int64_t unix_time) {
#if defined(_WIN32)
  struct __utimbuf64 times = {};
  times.actime = static_cast<__time64_t>(unix_time);
  times.modtime = static_cast<__time64_t>(unix_time);
  _utime64(path.c_str(), &times);
#else
  struct timespec times[2] = {};
  // Element 0 is the access time and element 1 the modification time; the zeroed nanoseconds make
  // both whole seconds.
  times[0].tv_sec = static_cast<time_t>(unix_time);
  times[1].tv_sec = static_cast<time_t>(unix_time);
  utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
}

std::string LastErrorText() {
  return std::strerror(errno);
}

}  // namespace lumatree::cli
