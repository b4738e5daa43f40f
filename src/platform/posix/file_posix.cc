// Files on POSIX: file descriptors with 64-bit offsets, paths converted from the core's form.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_error.h"

namespace lumatree::platform {

// Carries out the file operations of the platform layer with direct system calls. Functions that
// take a path first convert it with NativePath, and a failed call usually hands its errno to
// PosixError, which sorts it into NotFound or IoError with a readable message. A File owns one
// descriptor in handle_: Open fills it, moves pass it on, and Close or the destructor gives it up.
// The caller passes errno as an argument, so nothing that may change it can run between the failed
// call and PosixError.
Status PosixError(std::string_view what, std::string_view path, int error) {
  std::string message(what);
  message += ": ";
  message += path;
  message += ": ";
  message += std::strerror(error);
  // ENOTDIR counts as missing too: for "a\b" where "a" is a regular file, nothing named "b" can
  // exist.
  if (error == ENOENT || error == ENOTDIR) return Status::NotFound(std::move(message));
  return Status::IoError(std::move(message));
}

// Swaps one byte for one, so the length stays the same; PosixFolder counts on this when it checks
// core-form lengths against PATH_MAX.
std::string NativePath(std::string_view core_path) {
  std::string out(core_path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string CorePath(std::string_view native_path) {
  std::string out(native_path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

namespace {
int Fd(intptr_t handle) {
  return static_cast<int>(handle);
}
}  // namespace

File::~File() {
  // The result of close is lost here, so a writer that must know its data arrived calls Close
  // first.
  if (handle_ != kNoHandle) ::close(Fd(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_) {
  // Leaves one owner; otherwise both objects would close the same number, which may by then belong
  // to another file.
  other.handle_ = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(Fd(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

Result<File> File::Open(std::string_view path, FileAccess access) {
  const std::string native = NativePath(path);
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::kRead:
      flags |= O_RDONLY;
      break;
    case FileAccess::kWriteTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case FileAccess::kWriteExclusive:
      // With O_EXCL the check for an existing file and its creation are one step, so of two
      // processes racing for a name only one succeeds.
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case FileAccess::kWriteExisting:
      flags |= O_WRONLY;
      break;
  }
  int fd;
  do {
    // The mode matters only when a file is created, and the process's umask takes bits away from
    // it.
    fd = ::open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PosixError("cannot open", native, errno);
  // The system opens a directory for reading without complaint and fails only at the first read;
  // opening one for writing is refused at once.
  if (access == FileAccess::kRead) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Status::IoError("cannot open: " + native + ": is a directory");
    }
  }
  return File(fd);
}

// Makes one successful read, so the count may be below n before the end of the file; only 0 marks
// the end.
Result<size_t> File::Read(void* buffer, size_t n) {
  for (;;) {
    const ssize_t got = ::read(Fd(handle_), buffer, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return PosixError("read failed", "", errno);
  }
}

Result<size_t> File::ReadAt(uint64_t pos, void* buffer, size_t n) {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < n) {
    // One call may return less than asked: with n = 10 and 6 bytes got, the next asks for 4 at pos
    // + 6.
    const ssize_t got = ::pread(Fd(handle_), out + done, n - done, static_cast<off_t>(pos + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return PosixError("read failed", "", errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

Status File::Write(const void* data, size_t n) {
  const auto* in = static_cast<const char*>(data);
  while (n > 0) {
    // A write may take only part of the data, so the loop goes on from the first byte not yet
    // taken.
    const ssize_t put = ::write(Fd(handle_), in, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return PosixError("write failed", "", errno);
    }
    in += put;
    n -= static_cast<size_t>(put);
  }
  return Status::Ok();
}

Status File::Seek(uint64_t pos) {
  if (::lseek(Fd(handle_), static_cast<off_t>(pos), SEEK_SET) < 0) {
    return PosixError("seek failed", "", errno);
  }
  return Status::Ok();
}

Result<uint64_t> File::Size() {
  struct stat st;
  if (::fstat(Fd(handle_), &st) != 0) return PosixError("stat failed", "", errno);
  return static_cast<uint64_t>(st.st_size);
}

Status File::Sync() {
  // The data and what reading it back needs (its size and blocks), without the times, which a
  // rename after it need not publish.
  if (::fdatasync(Fd(handle_)) != 0) return PosixError("sync failed", "", errno);
  return Status::Ok();
}

Status File::Close() {
  if (handle_ == kNoHandle) return Status::Ok();
  const int fd = Fd(handle_);
  // Cleared before the close, so that even after a failure the destructor does not close the
  // number again.
  handle_ = kNoHandle;
  // An interrupted close is not retried: Linux has already released the descriptor, and another
  // thread may have been given its number.
  if (::close(fd) != 0 && errno != EINTR) return PosixError("close failed", "", errno);
  return Status::Ok();
}

Result<FileInfo> QueryFile(std::string_view path) {
  const std::string native = NativePath(path);
  struct stat st;
  // Follows symbolic links, so a link whose target is gone reports NotFound.
  if (::stat(native.c_str(), &st) != 0) return PosixError("cannot query", native, errno);
  FileInfo info;
  info.is_directory = S_ISDIR(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime = static_cast<int64_t>(st.st_mtime);
  return info;
}

Status RemoveFile(std::string_view path) {
  const std::string native = NativePath(path);
  if (::unlink(native.c_str()) != 0) return PosixError("cannot delete", native, errno);
  return Status::Ok();
}

Status ReplaceFile(std::string_view from, std::string_view to) {
  const std::string native_from = NativePath(from);
  const std::string native_to = NativePath(to);
  // The rename is a single step only within one file system; across two it fails, and nothing is
  // copied instead.
  if (::rename(native_from.c_str(), native_to.c_str()) != 0) {
    return PosixError("cannot replace", native_to, errno);
  }
  return Status::Ok();
}

Status SetFileTime(std::string_view path, int64_t mtime) {
  const std::string native = NativePath(path);
  struct timeval times[2];
  times[0].tv_sec = static_cast<time_t>(mtime);
  times[0].tv_usec = 0;
  // The second entry is the modification time; the access time is set to the same value.
  times[1] = times[0];
  if (::utimes(native.c_str(), times) != 0) return PosixError("cannot set time", native, errno);
  return Status::Ok();
}

Status CopyPermissions(std::string_view from, std::string_view to) {
  const std::string native_from = NativePath(from);
  const std::string native_to = NativePath(to);
  struct stat st;
  if (::stat(native_from.c_str(), &st) != 0) return PosixError("cannot query", native_from, errno);
  // The mask drops the set-user-ID, set-group-ID and sticky bits.
  if (::chmod(native_to.c_str(), st.st_mode & 0777) != 0) {
    return PosixError("cannot set permissions", native_to, errno);
  }
  return Status::Ok();
}

Status CreateDirectory(std::string_view path) {
  const std::string native = NativePath(path);
  // A name that already exists counts as success, so it does no harm if another process creates
  // the directory first.
  if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) {
    return PosixError("cannot create directory", native, errno);
  }
  return Status::Ok();
}

// Resolves the folder and appends the last name unresolved, so the file may be missing, and a link
// keeps an identity apart from its target's. From the current folder /w, "a\..\b.txt" gives
// "/w/b.txt".
std::string FileIdentity(std::string_view path) {
  const std::string native = NativePath(path);
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : native.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? native : native.substr(slash + 1);
  char resolved[PATH_MAX];
  // These endings name a folder rather than a file in one, so the path comes back converted but
  // unresolved.
  if (leaf.empty() || leaf == "." || leaf == ".." ||
      ::realpath(folder.c_str(), resolved) == nullptr) {
    return native;
  }
  std::string identity(resolved);
  // Only the root already ends in a slash; adding another would give "//x" for "/x".
  if (identity.back() != '/') identity += '/';
  return identity + leaf;
}

bool IsWritableDirectory(std::string_view path) {
  // An empty path means the current folder in the core's form, but stat would fail on an empty
  // string.
  const std::string native = path.empty() ? std::string(".") : NativePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The effective ids decide, as they do when the file is created; a read-only mount fails too.
  return ::faccessat(AT_FDCWD, native.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace lumatree::platform
