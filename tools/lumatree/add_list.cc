#include "add_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#else
#include <dirent.h>
#endif

#include <algorithm>
#include <memory>
#include <utility>

#include "file_system.h"
#include "interrupt.h"

namespace lumatree::cli {
namespace {

// A directory's identity, for telling a loop from a second way to the same place.
struct DirId {
  uint64_t device;
  uint64_t inode;
  bool operator==(const DirId&) const = default;
};

#if defined(_WIN32)
// errno for a failed Windows call, so that LastErrorText says why.
void SetErrnoFromWindows() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
      errno = EACCES;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    default:
      errno = EIO;
  }
}

// The volume and file index of a directory (its identity on Windows: followed junctions and
// links lead to the same one).
bool DirectoryIdOf(const std::string& path, DirId* id) {
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  if (!ok) SetErrnoFromWindows();
  CloseHandle(handle);
  if (!ok) return false;
  id->device = info.dwVolumeSerialNumber;
  id->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}
#else
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;
#endif

// The entries of one directory, split into files and subdirectories, each sorted. The names live
// in one buffer: a folder of a hundred thousand files costs one allocation, not one per name.
class Level {
 public:
  void Add(std::string_view name, bool directory) {
    (directory ? directories_ : files_).push_back({buffer_.size(), name.size()});
    buffer_.append(name);
  }

  void Sort() {
    const auto by_name = [this](const Span& a, const Span& b) { return Name(a) < Name(b); };
    std::sort(files_.begin(), files_.end(), by_name);
    std::sort(directories_.begin(), directories_.end(), by_name);
  }

  template <typename Visit>
  void ForEachFile(Visit visit) const {
    for (const Span& span : files_) visit(Name(span));
  }
  template <typename Visit>
  void ForEachDirectory(Visit visit) const {
    for (const Span& span : directories_) visit(Name(span));
  }

 private:
  struct Span {
    size_t offset;
    size_t length;
  };
  std::string_view Name(const Span& span) const {
    return std::string_view(buffer_).substr(span.offset, span.length);
  }

  std::string buffer_;
  std::vector<Span> files_;
  std::vector<Span> directories_;
};

class Walker {
 public:
  Walker(std::string_view source, AddList* list, WalkReport* report)
      : path_(source), source_length_(path_.size()), list_(list), report_(report) {
    if (path_.empty() || path_.back() != '/') {  // a root ends in '/' already
      path_ += '/';
      ++source_length_;
    }
    // The source folder and the folders above it count as being walked: a link back up to any of
    // them is a loop as well.
    std::string above = path_;
    for (;;) {
#if defined(_WIN32)
      DirId id;
      if (DirectoryIdOf(above, &id)) ancestors_.push_back(id);
#else
      struct stat info;
      if (stat(above.c_str(), &info) == 0) ancestors_.push_back({info.st_dev, info.st_ino});
#endif
      if (above.size() == RootLength(above)) break;
      above = ParentOf(above);
      if (above.empty()) break;
    }
  }

  Outcome AddSelected(const PackSelection::Name& name) {
    path_.resize(source_length_);
    if (name.relative.empty()) return AddContents();  // the source folder itself
    path_ += name.relative;
    struct stat info;
#if defined(_WIN32)
    if (stat(path_.c_str(), &info) != 0) {
#else
    if (stat(path_.c_str(), &info) != 0 && lstat(path_.c_str(), &info) != 0) {
#endif
      return Outcome::Failure("cannot pack " + name.given + ": " + LastErrorText());
    }
    if (!S_ISDIR(info.st_mode)) {
      list_->Add(Relative());
      return Outcome::Ok();
    }
    path_ += '/';
    list_->Add(Relative());
    return AddContents();
  }

 private:
  std::string_view Relative() const {
    return std::string_view(path_).substr(source_length_);
  }

#if !defined(_WIN32)
  // Whether the entry is a directory to descend into, when d_type cannot tell.
  static bool IsDirectoryAt(int dir_fd, const char* name, unsigned char type) {
    struct stat info;
    if (type == DT_UNKNOWN) {
      if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
      if (!S_ISLNK(info.st_mode)) return S_ISDIR(info.st_mode);
    }
    return fstatat(dir_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
  }
#endif

  // Adds what lies below the directory path_ (which ends in '/'): its files, then each of its
  // subdirectories followed by the subdirectory's contents.
  Outcome AddContents() {
    if (Interrupted()) return Outcome::Cancelled();
    Level level;
#if defined(_WIN32)
    {
      DirId id;
      if (!DirectoryIdOf(path_, &id)) return Unreadable();
      if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end() &&
          path_.size() > source_length_) {
        return Outcome::Ok();  // a link back into the walk
      }
      ancestors_.push_back(id);
      WIN32_FIND_DATAA found;
      const HANDLE search = FindFirstFileA((path_ + '*').c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) {
        SetErrnoFromWindows();
        ancestors_.pop_back();
        return Unreadable();
      }
      bool complete = true;
      do {
        const std::string_view name = found.cFileName;
        if (name == "." || name == "..") continue;
        level.Add(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
      } while (FindNextFileA(search, &found));
      if (GetLastError() != ERROR_NO_MORE_FILES) {
        SetErrnoFromWindows();
        complete = false;
      }
      FindClose(search);
      if (!complete) {
        ancestors_.pop_back();
        return Unreadable();
      }
    }
#else
    {
      DirHandle dir(opendir(path_.c_str()));
      if (dir == nullptr) return Unreadable();
      struct stat info;
      if (fstat(dirfd(dir.get()), &info) != 0) return Unreadable();
      const DirId id{info.st_dev, info.st_ino};
      if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end() &&
          path_.size() > source_length_) {
        return Outcome::Ok();  // a link back into the walk
      }
      ancestors_.push_back(id);
      for (;;) {
        errno = 0;  // readdir tells its end from an error only through errno
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const unsigned char type = entry->d_type;
        const bool directory =
            type == DT_DIR || ((type == DT_LNK || type == DT_UNKNOWN) &&
                               IsDirectoryAt(dirfd(dir.get()), entry->d_name, type));
        level.Add(name, directory);
      }
      if (errno != 0) {
        ancestors_.pop_back();
        return Unreadable();
      }
    }
#endif
    level.Sort();

    const size_t length = path_.size();
    level.ForEachFile([&](std::string_view name) {
      path_.resize(length);
      path_ += name;
      list_->Add(Relative());
    });
    Outcome outcome = Outcome::Ok();
    level.ForEachDirectory([&](std::string_view name) {
      if (!outcome.ok()) return;
      path_.resize(length);
      path_ += name;
      path_ += '/';
      list_->Add(Relative());
      outcome = AddContents();
    });
    path_.resize(length);
    ancestors_.pop_back();
    return outcome;
  }

  // The directory stays in the list, empty; the walk goes on with the rest.
  Outcome Unreadable() {
    const std::string why = LastErrorText();
    std::string_view directory = path_;
    if (directory.size() > 1) directory.remove_suffix(1);  // its '/'
    report_->unreadable_directories.push_back(std::string(directory) + ": " + why);
    return Outcome::Ok();
  }

  std::string path_;  // the source folder, then the name being added
  size_t source_length_;
  AddList* list_;
  WalkReport* report_;
  std::vector<DirId> ancestors_;
};

}  // namespace

Outcome ExpandSelection(const PackSelection& selection, AddList* list, WalkReport* report) {
  Walker walker(selection.source, list, report);
  for (const PackSelection::Name& name : selection.names) {
    if (Outcome added = walker.AddSelected(name); !added.ok()) return added;
  }
  return Outcome::Ok();
}

}  // namespace lumatree::cli
