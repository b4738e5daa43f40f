#include "host/host_conventions.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <limits>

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

// Local-time conversion costs a time zone lookup; a list holds few distinct hours, so the start of
// each hour is remembered (keyed by the date and hour bits of the time word).
struct HourCache {
  struct Slot {
    uint32_t key = 0xFFFFFFFFu;
    int64_t start = 0;
  };
  std::array<Slot, 1024> slots;
};

}  // namespace

std::string PathFromHost(std::string_view host_path) {
  return platform::CorePath(host_path);
}

void NameToHost(char* name) {
  for (char* p = name; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
}

void PathToHost(std::string_view core_path, char* buffer, size_t capacity) {
  const size_t n = core_path.size() < capacity - 1 ? core_path.size() : capacity - 1;
  std::memcpy(buffer, core_path.data(), n);
  buffer[n] = '\0';
  NameToHost(buffer);
}

void HeaderToHost(HeaderRecordEx* header) {
  HeaderToHostImpl(header);
}
void HeaderToHost(HeaderRecord* header) {
  HeaderToHostImpl(header);
}

int32_t DosTimeToUnixTime(uint32_t dos_time) {
  if (dos_time == kUnknownDosTime) return -1;
  thread_local HourCache cache;
  const uint32_t key = dos_time >> 11;
  HourCache::Slot& slot = cache.slots[key % cache.slots.size()];
  if (slot.key != key) {
    const DosTimeFields f = UnpackDosTime(dos_time);
    slot.start = platform::FromLocalTime({f.year, f.month, f.day, f.hour, 0, 0});
    slot.key = key;
  }
  const int64_t t = slot.start + ((dos_time >> 5) & 63) * 60 + (dos_time & 31) * 2;
  if (t > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (t < 0) return 0;
  return static_cast<int32_t>(t);
}

}  // namespace lumatree
