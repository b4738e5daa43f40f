// A list file read back into a tree, as packing into an existing list does, and the tree written
// out again as a list file. What the module wrote must then read back to itself: loading and
// writing the written list again gives the same bytes.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "listfile/list_reader.h"
#include "listfile/list_tree.h"
#include "listfile/pack_driver.h"
#include "platform/text_file.h"

namespace {

constexpr size_t kMaxInput = 4 << 20;

// Loads the list at path into *tree; false when it could not be read to its end.
bool Load(lumatree::ModuleState& state, const std::string& path,
          std::unique_ptr<lumatree::ListTree>* tree) {
  lumatree::Result<lumatree::TextLineReader> lines = lumatree::TextLineReader::Open(path);
  LUMATREE_FUZZ_CHECK(lines.ok());  // the file was just written
  lumatree::ListStream stream(std::move(lines).value());
  return lumatree::LoadListFile(state, tree, stream).ok();
}

// Writes tree as the list file at path and returns its bytes.
std::string Write(lumatree::ModuleState& state, lumatree::ListTree& tree, const std::string& path) {
  lumatree::AtomicFileWriter writer;
  LUMATREE_FUZZ_CHECK(writer.Open(path).ok());
  lumatree::WriteList(state, tree, writer);
  LUMATREE_FUZZ_CHECK(writer.Commit().ok());
  lumatree::Result<std::string> bytes = lumatree::ReadWholeFile(path);
  LUMATREE_FUZZ_CHECK(bytes.ok());
  return std::move(bytes).value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput) return -1;
  const std::string path =
      lumatree::fuzz::WriteScratchFile("list.txt", lumatree::fuzz::AsText(data, size));
  lumatree::ModuleState state;
  state.Settings.SettingsPath = lumatree::fuzz::ScratchDirectory() + "/absent.ini";
  state.Settings.LoadSettings();

  std::unique_ptr<lumatree::ListTree> tree;
  if (!Load(state, path, &tree)) return 0;
  const std::string written_path = lumatree::fuzz::ScratchDirectory() + "/written.txt";
  const std::string written = Write(state, *tree, written_path);

  std::unique_ptr<lumatree::ListTree> again;
  LUMATREE_FUZZ_CHECK(Load(state, written_path, &again));
  LUMATREE_FUZZ_CHECK(Write(state, *again, written_path) == written);
  return 0;
}
