// Files on Windows: HANDLEs with 64-bit positions (SetFilePointerEx, overlapped offsets for
// positioned reads), ANSI paths as the host passes them.
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace lumatree::platform {
namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

HANDLE Handle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// ReadFile and WriteFile take 32-bit counts; larger requests go in pieces of this size.
constexpr DWORD kLargestTransfer = 1u << 30;

}  // namespace

std::string WindowsErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out;
  if (length > 0 && text != nullptr) out.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  if (out.empty()) out = "error " + std::to_string(error);
  return out;
}

Status WindowsError(std::string_view what, std::string_view path, DWORD error) {
  std::string message(what);
  message += ": ";
  if (!path.empty()) {
    message += path;
    message += ": ";
  }
  message += WindowsErrorText(error);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH) {
    return Status::NotFound(std::move(message));
  }
  return Status::IoError(std::move(message));
}

FILETIME FileTimeOfUnixTime(int64_t unix_time) {
  const uint64_t ticks = static_cast<uint64_t>(unix_time * kTicksPerSecond + kEpochDifference);
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(ticks);
  out.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return out;
}

int64_t UnixTimeOfFileTime(const FILETIME& file_time) {
  const int64_t ticks = static_cast<int64_t>(
      (static_cast<uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime);
  const int64_t since = ticks - kEpochDifference;
  // Whole seconds, rounded down also before 1970.
  return since >= 0 ? since / kTicksPerSecond : -((-since + kTicksPerSecond - 1) / kTicksPerSecond);
}

// The core's form is the system's form here; '/' is accepted from hosts and tools alike.
std::string NativePath(std::string_view core_path) {
  return std::string(core_path);
}

std::string CorePath(std::string_view native_path) {
  std::string out(native_path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

File::~File() {
  if (handle_ != kNoHandle) CloseHandle(Handle(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) CloseHandle(Handle(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

Result<File> File::Open(std::string_view path, FileAccess access) {
  const std::string native = NativePath(path);
  DWORD desired = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // Others may read what we read, and a list being written may be looked at but not changed.
  DWORD share = FILE_SHARE_READ;
  switch (access) {
    case FileAccess::kRead:
      share |= FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      break;
    case FileAccess::kWriteTruncate:
      desired = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case FileAccess::kWriteExclusive:
      desired = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case FileAccess::kWriteExisting:
      // Asks for the right to write; a host that has the file open to read does not stand in the
      // way.
      desired = GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      share |= FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      break;
  }
  const HANDLE handle = CreateFileA(native.c_str(), desired, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory opened as a file reports "access denied"; say what it is.
    const DWORD attributes = GetFileAttributesA(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Status::IoError("cannot open: " + native + ": is a directory");
    }
    return WindowsError("cannot open", native, error);
  }
  return File(reinterpret_cast<intptr_t>(handle));
}

Result<size_t> File::Read(void* buffer, size_t n) {
  const DWORD want = n < kLargestTransfer ? static_cast<DWORD>(n) : kLargestTransfer;
  DWORD got = 0;
  if (!ReadFile(Handle(handle_), buffer, want, &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return size_t{0};
    return WindowsError("read failed", "", error);
  }
  return static_cast<size_t>(got);
}

Result<size_t> File::ReadAt(uint64_t pos, void* buffer, size_t n) {
  // An overlapped offset on a synchronous handle reads at pos; it moves the file pointer, which is
  // put back so that Read goes on where it was.
  LARGE_INTEGER zero{}, here{};
  if (!SetFilePointerEx(Handle(handle_), zero, &here, FILE_CURRENT)) {
    return WindowsError("seek failed", "", GetLastError());
  }
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  Status failure = Status::Ok();
  while (done < n) {
    const uint64_t at = pos + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = n - done;
    const DWORD want = left < kLargestTransfer ? static_cast<DWORD>(left) : kLargestTransfer;
    DWORD got = 0;
    if (!ReadFile(Handle(handle_), out + done, want, &got, &where)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) failure = WindowsError("read failed", "", error);
      break;
    }
    if (got == 0) break;
    done += got;
  }
  SetFilePointerEx(Handle(handle_), here, nullptr, FILE_BEGIN);
  if (!failure.ok()) return failure;
  return done;
}

Status File::Write(const void* data, size_t n) {
  const auto* in = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD want = n < kLargestTransfer ? static_cast<DWORD>(n) : kLargestTransfer;
    DWORD put = 0;
    if (!WriteFile(Handle(handle_), in, want, &put, nullptr)) {
      return WindowsError("write failed", "", GetLastError());
    }
    if (put == 0) return Status::IoError("write failed: nothing was written");
    in += put;
    n -= put;
  }
  return Status::Ok();
}

Status File::Seek(uint64_t pos) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(pos);
  if (!SetFilePointerEx(Handle(handle_), to, nullptr, FILE_BEGIN)) {
    return WindowsError("seek failed", "", GetLastError());
  }
  return Status::Ok();
}

Result<uint64_t> File::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(handle_), &size)) {
    return WindowsError("size query failed", "", GetLastError());
  }
  return static_cast<uint64_t>(size.QuadPart);
}

Status File::Sync() {
  if (!FlushFileBuffers(Handle(handle_))) return WindowsError("sync failed", "", GetLastError());
  return Status::Ok();
}

Status File::Close() {
  if (handle_ == kNoHandle) return Status::Ok();
  const HANDLE handle = Handle(handle_);
  handle_ = kNoHandle;
  if (!CloseHandle(handle)) return WindowsError("close failed", "", GetLastError());
  return Status::Ok();
}

Result<FileInfo> QueryFile(std::string_view path) {
  const std::string native = NativePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data)) {
    return WindowsError("cannot query", native, GetLastError());
  }
  FileInfo info;
  info.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.mtime = UnixTimeOfFileTime(data.ftLastWriteTime);
  return info;
}

Status RemoveFile(std::string_view path) {
  const std::string native = NativePath(path);
  if (!DeleteFileA(native.c_str())) return WindowsError("cannot delete", native, GetLastError());
  return Status::Ok();
}

namespace {

// The rename that replaces a file its readers still have open: possible on NTFS from Windows 10
// (1607) on, when every reader shares delete, as ours do. The file's record with the flags in place
// of the old ReplaceIfExists byte, which older headers lack.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root;
  DWORD name_bytes;
  WCHAR name[1];
};
constexpr int kFileRenameInfoEx = 22;  // FILE_INFO_BY_HANDLE_CLASS
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

bool RenameOverOpenReaders(const std::string& from, const std::string& to) {
  const int wide_length = MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, nullptr, 0);
  if (wide_length <= 1) return false;
  std::wstring relative(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, relative.data(), wide_length);
  const DWORD full_length = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (full_length == 0) return false;
  std::wstring full(full_length, L'\0');
  const DWORD written = GetFullPathNameW(relative.c_str(), full_length, full.data(), nullptr);
  if (written == 0 || written >= full_length) return false;
  full.resize(written);

  const HANDLE handle = CreateFileA(from.c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const size_t name_bytes = full.size() * sizeof(WCHAR);
  std::string record(offsetof(RenameInfoEx, name) + name_bytes + sizeof(WCHAR), '\0');
  auto* info = reinterpret_cast<RenameInfoEx*>(record.data());
  info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->root = nullptr;
  info->name_bytes = static_cast<DWORD>(name_bytes);
  std::memcpy(info->name, full.data(), name_bytes);
  const bool renamed =
      SetFileInformationByHandle(handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                 info, static_cast<DWORD>(record.size())) != 0;
  CloseHandle(handle);
  return renamed;
}

}  // namespace

Status ReplaceFile(std::string_view from, std::string_view to) {
  const std::string native_from = NativePath(from);
  const std::string native_to = NativePath(to);
  if (RenameOverOpenReaders(native_from, native_to)) return Status::Ok();
  // Elsewhere (older systems, FAT, wine) a file that is open cannot be replaced: readers hold a
  // list only while they browse it, so the replace is tried again for a while.
  const ULONGLONG give_up = GetTickCount64() + 10000;
  for (;;) {
    if (MoveFileExA(native_from.c_str(), native_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Status::Ok();
    }
    const DWORD error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || GetTickCount64() >= give_up) {
      return WindowsError("cannot replace", native_to, error);
    }
    Sleep(20);
  }
}

Status SetFileTime(std::string_view path, int64_t mtime) {
  const std::string native = NativePath(path);
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too.
  const HANDLE handle =
      CreateFileA(native.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return WindowsError("cannot set time", native, GetLastError());
  }
  const FILETIME when = FileTimeOfUnixTime(mtime);
  const bool done = ::SetFileTime(handle, nullptr, &when, &when) != 0;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!done) return WindowsError("cannot set time", native, error);
  return Status::Ok();
}

std::string FileIdentity(std::string_view path) {
  const std::string native = NativePath(path);
  std::string full(MAX_PATH, '\0');
  DWORD length =
      GetFullPathNameA(native.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length =
        GetFullPathNameA(native.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return native;
  full.resize(length);
  // NTFS and FAT compare names without case.
  CharLowerBuffA(full.data(), length);
  return full;
}

bool IsWritableDirectory(std::string_view path) {
  const std::string native = path.empty() ? std::string(".") : NativePath(path);
  const DWORD attributes = GetFileAttributesA(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  // The read-only attribute means nothing for folders on Windows, and rights are hard to read
  // ahead: a file created and deleted again answers for both, and for a read-only medium too.
  char probe[MAX_PATH];
  if (GetTempFileNameA(native.c_str(), "ltw", 0, probe) == 0) return false;
  DeleteFileA(probe);
  return true;
}

Status CopyPermissions(std::string_view, std::string_view) {
  // A new file takes its access rights from its folder, as the old one did; the read-only
  // attribute is not carried over, since a read-only file is never replaced.
  return Status::Ok();
}

Status CreateDirectory(std::string_view path) {
  const std::string native = NativePath(path);
  if (!CreateDirectoryA(native.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return Status::Ok();
    return WindowsError("cannot create directory", native, error);
  }
  return Status::Ok();
}

}  // namespace lumatree::platform
