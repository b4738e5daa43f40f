// The Windows host speaks the core's language: backslash paths, DOS time words, DOS attributes.
// Only '/' in what it passes is read as '\', which the system treats alike.
#include <cstring>
#include <limits>

#include "host/host_conventions.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {

std::string PathFromHost(std::string_view host_path) {
  return platform::CorePath(host_path);
}

void PathFromHost(std::string_view host_path, std::string* core_path) {
  core_path->resize(host_path.size());
  char* out = core_path->data();
  for (size_t i = 0; i < host_path.size(); ++i) out[i] = host_path[i] == '/' ? '\\' : host_path[i];
}

void NameToHost(char*) {}

void PathToHost(std::string_view core_path, char* buffer, size_t capacity) {
  const size_t n = core_path.size() < capacity - 1 ? core_path.size() : capacity - 1;
  std::memcpy(buffer, core_path.data(), n);
  buffer[n] = '\0';
}

void HeaderToHost(HeaderRecordEx*) {}
void HeaderToHost(HeaderRecord*) {}

int32_t DosTimeToUnixTime(uint32_t dos_time) {
  if (dos_time == kUnknownDosTime) return -1;
  const DosTimeFields f = UnpackDosTime(dos_time);
  const int64_t t = platform::FromLocalTime({f.year, f.month, f.day, f.hour, f.minute, f.second});
  if (t > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (t < 0) return 0;
  return static_cast<int32_t>(t);
}

}  // namespace lumatree
