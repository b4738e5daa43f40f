#include "host/host_conventions.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "lumatree/host_time.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

constexpr int kDosDirectory = 0x10;

bool EndsInSeparator(const char* name) {
  const size_t n = std::strlen(name);
  return n > 0 && (name[n - 1] == '\\' || name[n - 1] == '/');
}

template <typename HeaderT>
void HeaderToHostImpl(HeaderT* header) {
  // A directory is what the name says; a catalogued archive keeps its size but is browsed as a
  // directory all the same.
  const bool directory =
      (header->FileAttr & kDosDirectory) != 0 || EndsInSeparator(header->FileName);
  NameToHost(header->FileName);
  header->FileTime = DosTimeToUnixTime(static_cast<uint32_t>(header->FileTime));
  header->FileAttr =
      directory ? static_cast<int>(S_IFDIR | 0755) : static_cast<int>(S_IFREG | 0644);
}

}  // namespace

std::string PathFromHost(std::string_view host_path) {
  return platform::CorePath(host_path);
}

void PathFromHost(std::string_view host_path, std::string* core_path) {
  core_path->resize(host_path.size());
  char* out = core_path->data();
  for (size_t i = 0; i < host_path.size(); ++i) out[i] = host_path[i] == '/' ? '\\' : host_path[i];
}

void NameToHost(char* name) {
  for (char* p = name; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
}

void PathToHost(std::string_view core_path, char* buffer, size_t capacity) {
  const size_t n = core_path.size() < capacity - 1 ? core_path.size() : capacity - 1;
  // Copied and turned in one pass, which the compiler makes a few wide steps: every progress
  // report of a pack comes through here, twice a name.
  for (size_t i = 0; i < n; ++i) buffer[i] = core_path[i] == '\\' ? '/' : core_path[i];
  buffer[n] = '\0';
}

void HeaderToHost(HeaderRecordEx* header) {
  HeaderToHostImpl(header);
}
void HeaderToHost(HeaderRecord* header) {
  HeaderToHostImpl(header);
}

int32_t DosTimeToUnixTime(uint32_t dos_time) {
  return HostFileTime(dos_time);
}

}  // namespace lumatree
