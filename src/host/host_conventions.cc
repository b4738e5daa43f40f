#include "host/host_conventions.h"

#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lumatree/host_time.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

constexpr int kDosDirectory = 0x10;

// Every entry a host browses passes through here: eight bytes of the name are looked at a time.
// The last few bytes too, as one word with the bytes past the name left alone, where the buffer
// holds capacity bytes.
void SlashesForBackslashes(char* name, size_t length, size_t capacity) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  const auto turn = [&](size_t at, uint64_t bytes) {
    uint64_t word;
    std::memcpy(&word, name + at, 8);
    const uint64_t x = word ^ (kOnes * '\\');
    // The top bit of every byte that is a backslash; no carry crosses from one byte to the next.
    const uint64_t backslashes = ~(((x & kLow7) + kLow7) | x) & ~kLow7 & bytes;
    if (backslashes == 0) return;
    word ^= (backslashes >> 7) * static_cast<uint64_t>('\\' ^ '/');
    std::memcpy(name + at, &word, 8);
  };
  size_t i = 0;
  for (; i + 8 <= length; i += 8) turn(i, ~uint64_t{0});
  if (i == length) return;
  if (i + 8 <= capacity && std::endian::native == std::endian::little) {
    turn(i, ~uint64_t{0} >> (8 * (8 - (length - i))));
    return;
  }
  for (; i < length; ++i) {
    if (name[i] == '\\') name[i] = '/';
  }
}

template <typename HeaderT>
void HeaderToHostImpl(HeaderT* header) {
  const size_t length = std::strlen(header->FileName);
  // A directory is what the name says; a catalogued archive keeps its size but is browsed as a
  // directory all the same.
  const char last = length > 0 ? header->FileName[length - 1] : '\0';
  const bool directory = (header->FileAttr & kDosDirectory) != 0 || last == '\\' || last == '/';
  SlashesForBackslashes(header->FileName, length, sizeof header->FileName);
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
  const size_t length = std::strlen(name);
  SlashesForBackslashes(name, length, length);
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
