// Folders on POSIX: a descriptor of the folder, and fstatat of each name relative to it, as `find`
// does. O_PATH, where the system has it, opens a folder without the read permission that listing
// it would need: a query by path needs only the search permission of each folder on the way, and
// so does a query through the descriptor.
//
// A query through the descriptor finds what the system's walk of the full path finds, with three
// exceptions, which go by the full path instead: a full path of PATH_MAX bytes or more (the system
// refuses it whole, though the part after the folder would be found), a name that starts with a
// separator (it would be read from the root) or holds a NUL (the path ends there), and a folder
// that could not be opened (out of descriptors, or not a folder at all). One difference remains:
// the system gives up on a path that passes through more than 40 symbolic links in all, and here
// the folder's links and the name's are counted apart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_error.h"

namespace lumatree::platform {
namespace {

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int OpenAt(int dir_fd, const char* path) {
  int fd;
  do {
    fd = ::openat(dir_fd, path, kFolderFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class PosixFolder final : public Folder {
 public:
  // fd < 0: every query goes by the full path.
  PosixFolder(std::string prefix, int fd) : Folder(std::move(prefix)), fd_(fd) {}
  ~PosixFolder() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  Result<FileInfo> Query(std::string_view name) const override {
    char native[PATH_MAX];
    if (!Relative(name, native)) return QueryFile(prefix() + std::string(name));
    struct stat st;
    if (::fstatat(fd_, native, &st, 0) != 0) {
      const int error = errno;
      return PosixError("cannot query", NativePath(prefix()) + native, error);
    }
    FileInfo info;
    info.is_directory = S_ISDIR(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtime = static_cast<int64_t>(st.st_mtime);
    return info;
  }

  std::unique_ptr<Folder> OpenChild(std::string_view relative) const override {
    std::string child = prefix();
    child.append(relative);
    child += '\\';
    char native[PATH_MAX];
    if (!Relative(relative, native)) return OpenFolder(child);
    return std::make_unique<PosixFolder>(std::move(child), OpenAt(fd_, native));
  }

 private:
  // Writes name in the system's form to native and returns true where a query through the
  // descriptor finds what a query of the full path would (see the top of the file).
  bool Relative(std::string_view name, char (&native)[PATH_MAX]) const {
    if (fd_ < 0 || name.empty() || name[0] == '\\' || name[0] == '/') return false;
    if (prefix().size() + name.size() >= PATH_MAX) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      if (c == '\0') return false;
      native[i] = c == '\\' ? '/' : c;
    }
    native[name.size()] = '\0';
    return true;
  }

  int fd_;
};

}  // namespace

std::unique_ptr<Folder> OpenFolder(std::string_view prefix) {
  // The current folder is not held open: a query by path follows the process when it changes
  // folder, and so must these. A prefix that does not end in a separator is no folder's.
  int fd = -1;
  if (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/') &&
      prefix.size() < PATH_MAX) {
    fd = OpenAt(AT_FDCWD, NativePath(prefix).c_str());
  }
  return std::make_unique<PosixFolder>(std::string(prefix), fd);
}

}  // namespace lumatree::platform
