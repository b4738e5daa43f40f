// The platform layer: the few system services the core needs, in place of the Windows services the
// module was first written against. posix/ and win32/ implement this header; CMake picks one, so no
// caller has an #ifdef.
//
// Paths. The core works in the list file's form everywhere: backslash separators, directories
// ending in one. Every function here that takes a path takes it in that form and converts it to the
// system's form itself (on POSIX, '\' becomes '/'). NativePath and CorePath do the conversion for
// the export layer, which settles once what a host passes in and expects back.
//
// Threads. Hosts call the module from several threads at once, so every function here may be
// called from any thread: what a function keeps between calls is kept per thread, and message
// boxes serialise themselves where the system they draw on needs that.
#ifndef LUMATREE_PLATFORM_PLATFORM_H_
#define LUMATREE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lumatree/extension_api.h"
#include "platform/status.h"

namespace lumatree::platform {

// ---------------------------------------------------------------------------------------------
// Paths

// The core's path form to the system's form (POSIX: '\' to '/').
std::string NativePath(std::string_view core_path);
// The system's path form to the core's (POSIX: '/' to '\').
std::string CorePath(std::string_view native_path);

// ---------------------------------------------------------------------------------------------
// Files

enum class FileAccess {
  kRead,            // existing file, reading
  kWriteTruncate,   // create or truncate, writing
  kWriteExclusive,  // create a new file only (fails when it exists), writing
  kWriteExisting,   // existing file, writing in place (neither created nor truncated)
};

// A move-only owner of an open file. Positions and sizes are 64-bit on every system.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path. NotFound when it does not exist, IoError for every other failure.
  static Result<File> Open(std::string_view path, FileAccess access);

  bool is_open() const { return handle_ != kNoHandle; }
  // Reads up to n bytes at the current position; 0 at the end of the file.
  Result<size_t> Read(void* buffer, size_t n);
  // Reads up to n bytes at position pos without moving the current position; short only at the end.
  Result<size_t> ReadAt(uint64_t pos, void* buffer, size_t n);
  // Writes all n bytes or fails.
  Status Write(const void* data, size_t n);
  Status Seek(uint64_t pos);
  Result<uint64_t> Size();
  // Flushes the file's data to the device, so that a rename after it publishes complete content.
  Status Sync();
  // Closes the file; a failure here is a failed write (a full disk may report only now).
  Status Close();

 private:
  // A file descriptor on POSIX, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE there) when closed.
  static constexpr intptr_t kNoHandle = -1;
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kNoHandle;
};

struct FileInfo {
  bool is_directory = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // last-write time, seconds since 1970 (UTC)
};

// Attributes, size and last-write time of path. NotFound when it does not exist.
Result<FileInfo> QueryFile(std::string_view path);

// A folder held open so that many names inside it can be queried without the system walking the
// folder's own path again for every one of them: what `find` does, and half the time of a pack of
// a large tree when it is not done.
//
// A folder is named by its prefix: the core form of its path ending in a backslash, so that
// prefix + name is the full path of a name in it (empty for the current folder). Query(name)
// answers exactly what QueryFile(prefix + name) would, for any name: where the faster way could
// answer otherwise (a name too long for the system's paths, a folder that cannot be opened or
// enumerated, a name the system reads in a way of its own), it asks QueryFile. Opening never
// fails for that reason. Query may be called from several threads at once; the folder must
// outlive those calls.
class Folder {
 public:
  virtual ~Folder() = default;
  const std::string& prefix() const { return prefix_; }
  // The same as QueryFile(prefix() + name).
  virtual Result<FileInfo> Query(std::string_view name) const = 0;
  // The folder prefix() + relative + '\\', opened through this one where the system allows
  // (relative may hold several names).
  virtual std::unique_ptr<Folder> OpenChild(std::string_view relative) const = 0;

 protected:
  explicit Folder(std::string prefix) : prefix_(std::move(prefix)) {}

 private:
  std::string prefix_;
};
// The folder of prefix (see above).
std::unique_ptr<Folder> OpenFolder(std::string_view prefix);

// How many threads this process can run at once: the cores it may run on (a container, or
// taskset, may allow fewer than the machine has); at least 1.
unsigned UsableCores();
Status RemoveFile(std::string_view path);
// Replaces `to` by `from` in one step: a reader sees the old file or the new one, never a mix.
Status ReplaceFile(std::string_view from, std::string_view to);
// Sets the last-write time of path (seconds since 1970).
Status SetFileTime(std::string_view path, int64_t mtime);
// Gives `to` the access permissions of `from` (POSIX: the read, write and execute bits of both
// owner, group and others). NotFound when `from` does not exist.
Status CopyPermissions(std::string_view from, std::string_view to);
Status CreateDirectory(std::string_view path);
// One name for every way of writing the path of one file, for telling whether two paths name the
// same file: absolute, with the links and dot parts of its folder resolved (POSIX), or in the
// system's full and case-folded form (Windows). The file itself need not exist; a folder that
// cannot be resolved leaves the path as given.
std::string FileIdentity(std::string_view path);
// Whether new files can be created in the directory path (false when it does not exist, is not a
// directory, or is read-only for this process).
bool IsWritableDirectory(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Code pages. The ANSI code page is the locale's character set (UTF-8 normally); the OEM code page
// is the DOS code page that Windows pairs with the locale's language (437 for English, 850 for most
// of Western Europe, 866 for Russian, 852 for Central Europe, ...). Bytes that do not convert
// become '?'.

std::string OemToAnsi(std::string_view oem);
// UCS-2 big-endian (as Joliet stores names) to ANSI; an odd last byte is ignored.
std::string Ucs2BeToAnsi(std::span<const uint8_t> ucs2);
// UTF-8 to ANSI (the identity when ANSI is UTF-8).
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 (Western European Windows) to ANSI.
std::string Windows1252ToAnsi(std::string_view text);
// 8-bit text of an unnamed code page (names from a system that stored its locale's bytes) to
// ANSI: taken as text in the ANSI code page itself, or in Windows-1252 where ANSI is UTF-8, which
// cannot be the code page of text that is not valid UTF-8.
std::string EightBitToAnsi(std::string_view text);
// The names of the two code pages, as iconv knows them (for diagnostics and tests).
std::string AnsiCodePageName();

// Makes the calling thread's character type UTF-8 for the object's life, whatever locale the host
// runs in (a host that never calls setlocale runs in "C"), and puts the thread's own back after:
// for libraries that turn archive names into "the locale's" multibyte text. Nothing on Windows,
// where such libraries use the ANSI code page.
class ScopedUtf8Ctype {
 public:
  ScopedUtf8Ctype();
  ~ScopedUtf8Ctype();
  ScopedUtf8Ctype(const ScopedUtf8Ctype&) = delete;
  ScopedUtf8Ctype& operator=(const ScopedUtf8Ctype&) = delete;

 private:
  void* previous_ = nullptr;
};
std::string OemCodePageName();

// ---------------------------------------------------------------------------------------------
// Time

struct LocalTime {
  int year = 0;    // e.g. 2013
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59
};

// Seconds since 1970 to local calendar fields; false when the time cannot be represented.
bool ToLocalTime(int64_t unix_time, LocalTime* out);
// Local calendar fields to seconds since 1970 (out-of-range fields are normalised, as mktime does).
int64_t FromLocalTime(const LocalTime& local);

// ---------------------------------------------------------------------------------------------
// Modules

// A loaded module (shared object or DLL), freed when the owner goes.
class Module {
 public:
  Module() = default;
  ~Module();
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the module at path (core form). IoError with the loader's message on failure.
  static Result<Module> Load(std::string_view path);
  // The same for a library that must stay loaded for the rest of the process, even when the
  // module that loaded it is unloaded: one whose libraries keep process-wide state that their
  // unloading would strand (libarchive's XAR reader leaves libxml2's parser state behind).
  static Result<Module> LoadForLife(std::string_view path);
  bool is_loaded() const { return handle_ != nullptr; }
  // The address of an exported name, or null.
  void* Symbol(const char* name) const;

 private:
  explicit Module(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The full path (core form) of the module that holds this code; empty when it cannot be found.
std::string OwnModulePath();
// The full path (core form) of the running program (the host); empty when it cannot be found.
std::string ProgramPath();

// How the packer modules of this system report entries: on Linux with '/' names, Unix times and
// Unix modes (as the Linux file managers expect); on Windows with backslashes, DOS time words and
// DOS attributes.
bool PackerModulesUseUnixConventions();

// ---------------------------------------------------------------------------------------------
// Environment, command line, registry and message boxes: the system seam.
//
// Everything the core asks of the process environment, and its message boxes, go through one
// object, so that tests replace a single call and keep the rest. The default forwards to the
// system.

enum class RegistryRoot { kCurrentUser, kLocalMachine };

// Message box flags and results, with the values the Windows API gives them.
enum : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbTaskModal = 0x2000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class SystemSeam {
 public:
  virtual ~SystemSeam() = default;

  // The value of an environment variable, or nothing when it is not set.
  virtual std::optional<std::string> GetEnv(const std::string& name);
  // Replaces every %NAME% whose variable is set by its value; others stay as written.
  virtual std::string ExpandEnvironmentStrings(std::string_view text);
  // The process's command line as one string, arguments quoted where they hold blanks.
  virtual std::string ProcessCommandLine();
  // A string value under key (backslash-separated) of root; nothing when any part is missing.
  virtual std::optional<std::string> RegistryString(RegistryRoot root, std::string_view key,
                                                    std::string_view value);
  // A modal message box. Returns kIdOk, kIdCancel, kIdYes or kIdNo; 0 when it cannot be shown
  // (POSIX: no terminal).
  virtual int MessageBox(std::string_view text, std::string_view caption, unsigned flags);
};

// Dialog functions a host lends the module. A Linux file manager hands them over when it loads
// the module (ExtensionInitialize); while they are installed, the seam's message boxes are shown
// through them, inside the host, and so are the forms of the module's own dialogs. Without them
// the controlling terminal serves.
struct HostDialogs {
  HostMessageBoxFn message_box = nullptr;       // message boxes
  HostDialogBoxLfmFn dialog_box_lfm = nullptr;  // forms the module describes, driven through
  HostDlgProc send_dlg_msg = nullptr;           // this one
};
// Installs a copy of dialogs; null removes them (the host is about to unload the module). The
// functions must stay valid until then.
void SetHostDialogs(const HostDialogs* dialogs);

// The seam in force. Never null.
SystemSeam& Seam();
// Installs a replacement (tests); null restores the default. The caller keeps ownership.
void SetSeam(SystemSeam* seam);

// Expands %NAME% references from a lookup; shared by the implementations.
std::string ExpandPercentVariables(
    std::string_view text,
    const std::function<std::optional<std::string>(const std::string&)>& lookup);

}  // namespace lumatree::platform

#endif  // LUMATREE_PLATFORM_PLATFORM_H_
