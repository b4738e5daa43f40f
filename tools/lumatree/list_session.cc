#include "list_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "file_system.h"
#include "host_callbacks.h"
#include "list_scanner.h"
#include "result_codes.h"

namespace lumatree::cli {
namespace {

// The module reports only a result code when it cannot open a list; the system can say why.
std::string WhyCannotOpen(const std::string& list_path, int code) {
  const std::string result = " (code " + std::to_string(code) + ")";
  if (code != kPackerEOpen) return DescribeResult(code);
  const int fd = open(list_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastErrorText() + result;
  struct stat info;
  const bool directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  close(fd);
  return directory ? "it is a directory" + result : DescribeResult(code);
}

#if defined(_WIN32)
// Windows modules report Windows' conventions: backslash names, DOS attributes and DOS time words
// in local time. Entries here use '/' (a directory's name ending in one) and Unix times.
constexpr int kDosDirectory = 0x10;

bool IsDirectoryMode(int attributes) {
  return (attributes & kDosDirectory) != 0;
}

int64_t EntryTime(int file_time) {
  return HostUnixTime(static_cast<uint32_t>(file_time));
}

void NameFromModule(std::string* name, bool directory) {
  for (char& c : *name) {
    if (c == '\\') c = '/';
  }
  if (directory && (name->empty() || name->back() != '/')) *name += '/';
}
#else
bool IsDirectoryMode(int attributes) {
  return (static_cast<unsigned>(attributes) & S_IFMT) == S_IFDIR;
}

int64_t EntryTime(int file_time) {
  return file_time == -1 ? kUnknownTime : static_cast<int64_t>(file_time);
}

void NameFromModule(std::string*, bool) {}
#endif

// The module leaves alone the fields it has nothing for (a catalogued archive keeps the attributes
// it was given), so those we read start from zero. The rest of the record is not worth clearing a
// million times.
template <typename Record>
void ClearFieldsWeRead(Record* record) {
  record->FileName[0] = '\0';
  record->UnpSize = 0;
  record->FileTime = 0;
  record->FileAttr = 0;
}

// Into the entry's own string, whose room is reused from entry to entry.
void NameOf(const char* field, size_t capacity, std::string* name) {
  name->assign(field, strnlen(field, capacity));
}

}  // namespace

Outcome ListSession::Open(const PackerModule& module, const std::string& list_path, int mode,
                          std::unique_ptr<ListSession>* session) {
  InstallHostCallbacks(module, kNoHandle);
  OpenArchiveRecord record = {};
  record.ArcName = list_path.c_str();
  record.OpenMode = mode;
  ArchiveHandle handle = module.OpenArchive(&record);
  if (handle == nullptr) {
    return Outcome::Failure("cannot open " + list_path + ": " +
                            WhyCannotOpen(list_path, record.OpenResult));
  }
  // Linux hosts hand the callbacks over again with the open handle.
  InstallHostCallbacks(module, handle);
  session->reset(new ListSession(module, list_path, handle));
  return Outcome::Ok();
}

ListSession::~ListSession() {
  module_.CloseArchive(handle_);
}

Outcome ListSession::Next(Entry* entry, bool* at_end) {
  int code;
  int attributes;
  int file_time;
  if (module_.ReadHeaderEx != nullptr) {
    ClearFieldsWeRead(&record_ex_);
    record_ex_.UnpSizeHigh = 0;
    code = module_.ReadHeaderEx(handle_, &record_ex_);
    NameOf(record_ex_.FileName, sizeof record_ex_.FileName, &entry->name);
    entry->size = (static_cast<uint64_t>(record_ex_.UnpSizeHigh) << 32) | record_ex_.UnpSize;
    attributes = record_ex_.FileAttr;
    file_time = record_ex_.FileTime;
  } else {
    ClearFieldsWeRead(&record_);
    code = module_.ReadHeader(handle_, &record_);
    NameOf(record_.FileName, sizeof record_.FileName, &entry->name);
    entry->size = static_cast<uint32_t>(record_.UnpSize);
    attributes = record_.FileAttr;
    file_time = record_.FileTime;
  }
  *at_end = code == kPackerEndArchive;
  if (code != kPackerOk) {
    if (*at_end) return Outcome::Ok();
    return Outcome::Failure("cannot read " + list_path_ + ": " + DescribeResult(code));
  }
  NameFromModule(&entry->name, IsDirectoryMode(attributes));
  entry->unix_time = EntryTime(file_time);
  entry->directory =
      (!entry->name.empty() && entry->name.back() == '/') || IsDirectoryMode(attributes);
  return Outcome::Ok();
}

}  // namespace lumatree::cli
