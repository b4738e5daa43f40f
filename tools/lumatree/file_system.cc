#include "file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace lumatree::cli {

std::string DirectoryOfRunningBinary() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) {
      return ParentOf(std::string_view(buffer.data(), static_cast<size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);  // cut short: try again with room to spare
  }
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string ParentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Outcome MakeDirectories(const std::string& path) {
  if (path.empty()) return Outcome::Ok();
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Outcome::Ok();
    return Outcome::Failure("cannot create directory " + path + ": a file of that name exists");
  }
  if (errno != ENOENT) {
    const std::string why = LastErrorText();
    return Outcome::Failure("cannot create directory " + path + ": " + why);
  }
  if (Outcome parent = MakeDirectories(ParentOf(path)); !parent.ok()) return parent;
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    const std::string why = LastErrorText();
    return Outcome::Failure("cannot create directory " + path + ": " + why);
  }
  return Outcome::Ok();
}

void SetModificationTime(const std::string& path, int64_t unix_time) {
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(unix_time);
  times[1].tv_sec = static_cast<time_t>(unix_time);
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string LastErrorText() {
  return std::strerror(errno);
}

}  // namespace lumatree::cli
