#include "file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "file_system.h"

namespace lumatree::cli {
namespace {

#if defined(_WIN32)
int ProcessId() {
  return _getpid();
}
bool FlushToDisk(int fd) {
  return _commit(fd) == 0;
}
// The new file gets the folder's inherited permissions, as every file Windows creates there.
bool TakeOver(int /*fd*/, const struct stat& /*like*/) {
  return true;
}
bool RenameOver(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}
void FlushFolder(const std::string& /*path*/) {}
#else
int ProcessId() {
  return static_cast<int>(getpid());
}
bool FlushToDisk(int fd) {
  return fsync(fd) == 0;
}
bool TakeOver(int fd, const struct stat& like) {
  // Root editing another user's settings must leave the file theirs, or their file manager could
  // not write it again; anyone else creates files that are theirs already, and may fail to give
  // one away.
  if (like.st_uid != geteuid() || like.st_gid != getegid()) {
    if (fchown(fd, like.st_uid, like.st_gid) != 0 && geteuid() == 0) return false;
  }
  return fchmod(fd, like.st_mode & 07777) == 0;
}
bool RenameOver(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}
// The rename is kept across a crash only once the folder itself is on the disk.
void FlushFolder(const std::string& path) {
  const std::string folder = ParentOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}
#endif

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const auto wrote = write(fd, content.data(), static_cast<unsigned>(content.size()));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    content.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

}  // namespace

Outcome ReadWholeFile(const std::string& path, std::string* content, struct stat* info) {
  const int fd = open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, info) != 0) {
    const std::string why = LastErrorText();
    if (fd >= 0) close(fd);
    return Outcome::Failure("cannot read " + path + ": " + why);
  }
  content->clear();
  char buffer[65536];
  for (;;) {
    const auto got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const std::string why = LastErrorText();
      close(fd);
      return Outcome::Failure("cannot read " + path + ": " + why);
    }
    if (got == 0) break;
    content->append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return Outcome::Ok();
}

Outcome ReplaceFile(const std::string& path, std::string_view content, const struct stat& like) {
  // A name of our own beside path: the rename stays within one file system.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".lumatree-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Outcome::Failure("cannot write " + path + ": " + LastErrorText());

  const bool written = WriteAll(fd, content) && FlushToDisk(fd) && TakeOver(fd, like);
  const int saved = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed || !RenameOver(temporary, path)) {
    if (!written) errno = saved;
    const std::string why = LastErrorText();
    unlink(temporary.c_str());
    return Outcome::Failure("cannot write " + path + ": " + why);
  }
  FlushFolder(path);
  return Outcome::Ok();
}

}  // namespace lumatree::cli
