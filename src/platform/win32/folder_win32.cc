// Folders on Windows: a query by path opens the file in the file system (a few microseconds
// each), while one enumeration of its folder reads the same attributes, size and time of every
// name from the folder's index at once. So a folder that is asked about more than a few names is
// enumerated once (FindFirstFileExW, basic information, large fetches) and its names are looked
// up in what it gave.
//
// Only an exact match of the name counts, and only for a name that the system takes as it stands;
// everything else goes by the full path, as QueryFile would: a name in another case or in its
// short form, one that ends in a dot or a blank (the system drops them) or holds a character it
// reads in a way of its own (wildcards, ':' of a stream, a separator), a device's name (CON,
// NUL, COM1, ...), a link or other reparse point, a name not found (it may have been created
// since), a full path too long for the system's paths, and every name of a folder that cannot be
// enumerated or holds more names than are kept.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace lumatree::platform {
namespace {

// Queries before the folder is enumerated: a selection of a few names in a folder of thousands
// should not pay for reading them all.
constexpr unsigned kQueriesBeforeListing = 8;
// The most names kept of one folder (about 60 bytes each); a larger folder is queried by path.
constexpr size_t kMostListed = size_t{1} << 18;

// The code page the system's ANSI file functions read paths in.
UINT FileCodePage() {
  return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

bool ToWide(std::string_view text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  const int length = MultiByteToWideChar(FileCodePage(), MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  return MultiByteToWideChar(FileCodePage(), MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), wide->data(), length) == length;
}

wchar_t AsciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Whether the system reads name (one name, no folder) as it stands, as the file it names in an
// enumeration of its folder.
bool TakenAsItStands(std::wstring_view name) {
  if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
  for (const wchar_t c : name) {
    if (c < 32 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  // Device names, with any extension: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to
  // LPT9 (and their superscript digits). Every name that starts as one of them and is short
  // before its first dot is left to the system.
  const std::wstring_view base = name.substr(0, name.find(L'.'));
  if (base.size() <= 7 && base.size() >= 3) {
    wchar_t head[3] = {AsciiUpper(base[0]), AsciiUpper(base[1]), AsciiUpper(base[2])};
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"COM", L"LPT"}) {
      if (std::wstring_view(head, 3) == device) return false;
    }
  }
  return true;
}

class Win32Folder final : public Folder {
 public:
  explicit Win32Folder(std::string prefix) : Folder(std::move(prefix)) {}

  Result<FileInfo> Query(std::string_view name) const override {
    if (const FileInfo* listed = Listed(name)) return *listed;
    return QueryFile(prefix() + std::string(name));
  }

  std::unique_ptr<Folder> OpenChild(std::string_view relative) const override {
    std::string child = prefix();
    child.append(relative);
    child += '\\';
    return std::make_unique<Win32Folder>(std::move(child));
  }

 private:
  struct Entry {
    size_t name_offset;
    size_t name_length;
    FileInfo info;
  };

  // The enumeration's answer for name, or null where it must go by path.
  const FileInfo* Listed(std::string_view name) const {
    if (queries_.fetch_add(1, std::memory_order_relaxed) < kQueriesBeforeListing) return nullptr;
    // The ANSI functions take paths of fewer than MAX_PATH characters (and each byte of the ANSI
    // text is at most one character).
    if (prefix().size() + name.size() >= MAX_PATH - 1) return nullptr;
    std::call_once(listed_, [this] { List(); });
    if (!listing_ok_) return nullptr;
    std::wstring wide;
    if (!ToWide(name, &wide) || !TakenAsItStands(wide)) return nullptr;
    const auto found = std::lower_bound(
        entries_.begin(), entries_.end(), std::wstring_view(wide),
        [this](const Entry& entry, std::wstring_view key) { return NameOf(entry) < key; });
    if (found == entries_.end() || NameOf(*found) != wide) return nullptr;
    return &found->info;
  }

  std::wstring_view NameOf(const Entry& entry) const {
    return std::wstring_view(names_).substr(entry.name_offset, entry.name_length);
  }

  void List() const {
    const std::string_view prefix_view = prefix();
    if (prefix_view.empty() || (prefix_view.back() != '\\' && prefix_view.back() != '/')) return;
    std::wstring pattern;
    if (!ToWide(prefix_view, &pattern)) return;
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    bool complete = true;
    do {
      if (entries_.size() >= kMostListed) {
        complete = false;
        break;
      }
      // A link's own attributes are what an enumeration reports; what the query by path reports
      // for it is left to the system.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
      Entry entry;
      entry.name_offset = names_.size();
      entry.name_length = wcslen(found.cFileName);
      names_.append(found.cFileName, entry.name_length);
      entry.info.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.info.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      entry.info.mtime = UnixTimeOfFileTime(found.ftLastWriteTime);
      entries_.push_back(entry);
    } while (FindNextFileW(search, &found));
    if (complete && GetLastError() != ERROR_NO_MORE_FILES) complete = false;
    FindClose(search);
    if (!complete) {
      entries_ = {};
      names_ = {};
      return;
    }
    std::sort(entries_.begin(), entries_.end(),
              [this](const Entry& a, const Entry& b) { return NameOf(a) < NameOf(b); });
    listing_ok_ = true;
  }

  mutable std::atomic<unsigned> queries_{0};
  mutable std::once_flag listed_;
  // Written once, inside call_once, and only read after it.
  mutable bool listing_ok_ = false;
  mutable std::wstring names_;
  mutable std::vector<Entry> entries_;
};

}  // namespace

std::unique_ptr<Folder> OpenFolder(std::string_view prefix) {
  return std::make_unique<Win32Folder>(std::string(prefix));
}

}  // namespace lumatree::platform
