// Browsing another plug-in's archive: open for listing, read header after header, skip each entry,
// close; the module is loaded for this one archive and released again.
//
// The other module may be this one, when list files are associated with it and a list file is
// among the selection. Its OpenArchive then opens a list of its own, with reader state and
// settings of its own, so the list being built is not touched by the nested one.
#include "listers/foreign_lister.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "lumatree/packer_api.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

struct ForeignExports {
  OpenArchiveFn open = nullptr;
  ReadHeaderExFn read_header_ex = nullptr;
  ReadHeaderFn read_header = nullptr;
  ProcessFileFn process = nullptr;
  CloseArchiveFn close = nullptr;
};

// An entry as the other module reported it, turned into the list's form.
struct ForeignEntry {
  std::string name;
  uint64_t size = 0;
  uint32_t time = kUnknownDosTime;
  bool directory = false;
};

void FromReport(const char* file_name, size_t name_capacity, uint64_t size, int file_time,
                int attributes, ForeignEntry* entry) {
  entry->name.assign(file_name, strnlen(file_name, name_capacity));
  entry->size = size;
  if (platform::PackerModulesUseUnixConventions()) {
    // '/' names, Unix times (-1: unknown) and Unix modes; a name ending in '/' is a directory.
    for (char& c : entry->name) {
      if (c == '/') c = '\\';
    }
    entry->time = file_time == -1 ? kUnknownDosTime : DosTimeOfFileTime(file_time);
    entry->directory = (static_cast<unsigned>(attributes) & S_IFMT) == S_IFDIR;
  } else {
    entry->time = static_cast<uint32_t>(file_time);
    entry->directory = (attributes & 0x10) != 0;
  }
  if (!entry->name.empty() && entry->name.back() == '\\') entry->directory = true;
  if (entry->directory && (entry->name.empty() || entry->name.back() != '\\')) {
    entry->name += '\\';
  }
}

}  // namespace

int ListForeignArchive(ModuleState& state, const ArchiveToList& archive) {
  Result<platform::Module> module = platform::Module::Load(archive.plugin_path);
  if (!module.ok()) return 0;
  ForeignExports x;
  x.open = reinterpret_cast<OpenArchiveFn>(module->Symbol("OpenArchive"));
  x.read_header_ex = reinterpret_cast<ReadHeaderExFn>(module->Symbol("ReadHeaderEx"));
  x.read_header = reinterpret_cast<ReadHeaderFn>(module->Symbol("ReadHeader"));
  x.process = reinterpret_cast<ProcessFileFn>(module->Symbol("ProcessFile"));
  x.close = reinterpret_cast<CloseArchiveFn>(module->Symbol("CloseArchive"));
  if (x.open == nullptr || x.read_header == nullptr || x.process == nullptr || x.close == nullptr) {
    return 0;
  }

  const std::string native_path = platform::NativePath(archive.path);
  OpenArchiveRecord open_record = {};
  open_record.ArcName = native_path.c_str();
  open_record.OpenMode = kPackerOpenList;
  ArchiveHandle handle = x.open(&open_record);
  if (handle == nullptr) return 0;

  // Large records, reused for every entry.
  auto header_ex = std::make_unique<HeaderRecordEx>();
  auto header = std::make_unique<HeaderRecord>();
  std::memset(header_ex.get(), 0, sizeof *header_ex);
  std::memset(header.get(), 0, sizeof *header);
  const bool extended = x.read_header_ex != nullptr;

  ListerOutput out(state);
  ForeignEntry entry;
  int result = 0;
  for (;;) {
    if (extended) {
      if (x.read_header_ex(handle, header_ex.get()) != kPackerOk) break;
    } else if (x.read_header(handle, header.get()) != kPackerOk) {
      break;
    }
    if (x.process(handle, kPackerSkip, nullptr, nullptr) != kPackerOk) continue;
    if (extended) {
      FromReport(header_ex->FileName, sizeof header_ex->FileName,
                 (uint64_t{header_ex->UnpSizeHigh} << 32) | header_ex->UnpSize, header_ex->FileTime,
                 header_ex->FileAttr, &entry);
    } else {
      FromReport(header->FileName, sizeof header->FileName, static_cast<uint32_t>(header->UnpSize),
                 header->FileTime, header->FileAttr, &entry);
    }
    if (!out.Add(entry.name, entry.size, entry.time, entry.directory)) {
      result = -1;
      break;
    }
  }
  if (result == 0) result = out.count();
  x.close(handle);
  return result;
}

}  // namespace lumatree
