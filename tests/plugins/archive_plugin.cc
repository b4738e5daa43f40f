// A packer plug-in with a fixed archive, for the lister of other plug-ins' archives. Built in
// variants (see tests/CMakeLists.txt):
//   ARCHIVE_PLUGIN_EX     exports ReadHeaderEx
//   ARCHIVE_PLUGIN_CLOSE  exports CloseArchive
//   ARCHIVE_PLUGIN_OPENS  OpenArchive succeeds
// The archive holds, as a module of the system reports them: "docs" (a directory, no trailing
// separator), "docs/big.bin" (5 GiB), "docs/broken.txt" (its skip fails) and "a.txt". A Linux
// module gives '/' names, Unix times and modes; a Windows one backslashes, DOS times and
// attributes.
#include <sys/stat.h>

#include <cstring>

#include "lumatree/packer_api.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Entry {
  const char* name;
  unsigned long long size;
  int mode;
};

#ifdef _WIN32
constexpr Entry kEntries[] = {
    {"docs", 0, 0x10},
    {"docs\\big.bin", 5ull << 30, 0x20},
    {"docs\\broken.txt", 7, 0x20},
    {"a.txt", 3, 0x20},
};
// 2013-09-18 22:49:16 as a DOS time word.
constexpr int kTime = (33 << 25) | (9 << 21) | (18 << 16) | (22 << 11) | (49 << 5) | (16 / 2);
#else
constexpr Entry kEntries[] = {
    {"docs", 0, S_IFDIR | 0755},
    {"docs/big.bin", 5ull << 30, S_IFREG | 0644},
    {"docs/broken.txt", 7, S_IFREG | 0644},
    {"a.txt", 3, S_IFREG | 0644},
};
constexpr int kTime = 1379537356;  // 2013-09-18 22:49:16 in Central European summer time
#endif

struct Archive {
  int next = 0;
  int current = -1;
};

}  // namespace

EXPORT ArchiveHandle OpenArchive(OpenArchiveRecord* record) {
  if (!ARCHIVE_PLUGIN_OPENS || record->OpenMode != kPackerOpenList) {
    record->OpenResult = kPackerEOpen;
    return nullptr;
  }
  return new Archive();
}

template <typename Header>
int Next(ArchiveHandle handle, Header* header, unsigned* high) {
  auto* archive = static_cast<Archive*>(handle);
  if (archive->next >= static_cast<int>(sizeof kEntries / sizeof kEntries[0]))
    return kPackerEndArchive;
  const Entry& e = kEntries[archive->current = archive->next++];
  std::strcpy(header->FileName, e.name);
  header->UnpSize = static_cast<unsigned>(e.size);
  if (high != nullptr) *high = static_cast<unsigned>(e.size >> 32);
  header->FileTime = kTime;
  header->FileAttr = e.mode;
  return kPackerOk;
}

#if ARCHIVE_PLUGIN_EX
EXPORT int ReadHeaderEx(ArchiveHandle handle, HeaderRecordEx* header) {
  unsigned high = 0;
  const int result = Next(handle, header, &high);
  header->UnpSizeHigh = high;
  return result;
}
#endif

EXPORT int ReadHeader(ArchiveHandle handle, HeaderRecord* header) {
  return Next(handle, header, nullptr);
}

EXPORT int ProcessFile(ArchiveHandle handle, int operation, char*, char*) {
  auto* archive = static_cast<Archive*>(handle);
  if (operation != kPackerSkip) return kPackerNotSupported;
  return std::strcmp(kEntries[archive->current].name, kEntries[2].name) == 0 ? kPackerBadData
                                                                             : kPackerOk;
}

#if ARCHIVE_PLUGIN_CLOSE
EXPORT int CloseArchive(ArchiveHandle handle) {
  delete static_cast<Archive*>(handle);
  return 0;
}
#endif
