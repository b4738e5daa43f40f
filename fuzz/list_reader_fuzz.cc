// The list reader as a host browses a list file: every entry through the 64-bit record, then
// again through the 32-bit record, which cuts names and sizes differently.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "listfile/list_reader.h"

namespace {

// List files are text; a few MiB cover every line-length and nesting path.
constexpr size_t kMaxInput = 4 << 20;

template <typename Record, typename Read>
void Browse(lumatree::ModuleState& state, const std::string& path, Read read) {
  int open_result = 0;
  std::unique_ptr<lumatree::ListStream> stream =
      lumatree::OpenListFile(state, path, kPackerOpenList, &open_result);
  LUMATREE_FUZZ_CHECK(stream);  // the file was just written
  Record header{};
  while (read(state, *stream, &header) == kPackerOk) {
    // The name is a C string that fits its field.
    LUMATREE_FUZZ_CHECK(std::memchr(header.FileName, '\0', sizeof header.FileName) != nullptr);
  }
  // At the end every later read reports the end again.
  LUMATREE_FUZZ_CHECK(read(state, *stream, &header) == kPackerEndArchive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  const std::string path =
      lumatree::fuzz::WriteScratchFile("list.txt", lumatree::fuzz::AsText(data, size));
  lumatree::ModuleState state;
  state.Settings.SettingsPath = lumatree::fuzz::ScratchDirectory() + "/absent.ini";
  Browse<HeaderRecordEx>(state, path,
                         [](lumatree::ModuleState& s, lumatree::ListStream& l, HeaderRecordEx* h) {
                           return lumatree::ReadHeaderEx(s, l, h);
                         });
  Browse<HeaderRecord>(state, path,
                       [](lumatree::ModuleState& s, lumatree::ListStream& l, HeaderRecord* h) {
                         return lumatree::ReadHeader(s, l, h);
                       });
  return 0;
}
