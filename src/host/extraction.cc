/*
 * Copies one catalogued file from its original place to the host's destination, block by block.
 * The source is opened first, asking for another path while that fails, and the destination is
 * created only afterwards. From then on a guard owns the cleanup, so an early return from the copy
 * loop also deletes the partial file.
 */
#include "host/extraction.h"

#include <string>

#include "lumatree/packer_api.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

// Files are copied in blocks of this size; the progress callback sees each block.
constexpr size_t kCopyBlock = 8192;

std::string JoinBounded(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a);
  joined.append(b);
  if (joined.size() > kMaxPathLength) joined.resize(kMaxPathLength);
  return joined;
}

// Closes and deletes the destination unless the copy completed: a partial copy never stays behind
// looking like the real file.
class PartialFileGuard {
 public:
  PartialFileGuard(platform::File& file, const std::string& path) : file_(file), path_(path) {}
  ~PartialFileGuard() {
    if (done_) return;
    (void)file_.Close();
    (void)platform::RemoveFile(path_);
  }
  void Done() { done_ = true; }

 private:
  // Both are references, so the file and the path must be declared before the guard and outlive
  // it.
  platform::File& file_;
  const std::string& path_;
  bool done_ = false;
};

}  // namespace

int ProcessFile(ModuleState& state, int operation, const char* dest_dir, const char* dest_name,
                const ExtractOptions& options) {
  if (operation == kPackerSkip || operation == kPackerTest) return kPackerOk;
  if (operation != kPackerExtract) return kPackerNotSupported;

  std::string source = JoinBounded(state.SourcePathLine, state.LastEntryName);
  const std::string dest =
      JoinBounded(dest_dir != nullptr ? dest_dir : "", dest_name != nullptr ? dest_name : "");

  Result<platform::File> in = platform::File::Open(source, platform::FileAccess::kRead);
  while (!in.ok()) {
    if (!state.ChangeVolumeCallback) return kPackerEOpen;
    if (state.ChangeVolumeCallback(&source, 0) == 0) return kPackerOk;
    if (source.size() > kMaxPathLength) source.resize(kMaxPathLength);
    in = platform::File::Open(source, platform::FileAccess::kRead);
  }

  Result<platform::File> out = platform::File::Open(dest, platform::FileAccess::kWriteTruncate);
  if (!out.ok()) return kPackerECreate;
  // Made only after the open succeeded: a failed create must not delete what already lies at dest.
  PartialFileGuard guard(*out, dest);

  char block[kCopyBlock];
  for (;;) {
    Result<size_t> got = in->Read(block, sizeof block);
    if (!got.ok()) return kPackerERead;
    if (*got == 0) break;
    if (!out->Write(block, *got).ok()) return kPackerEWrite;
    // Reports bytes already written, block by block: with full reads, 20000 bytes give 8192, 8192
    // and 3616.
    if (ReportProgress(state, source.c_str(), static_cast<int>(*got)) == 0) return kPackerEAborted;
  }
  // Closed before Done(), so a close that fails still deletes the copy.
  if (!out->Close().ok()) return kPackerEWrite;
  guard.Done();
  (void)in->Close();

  // A failure here is ignored: the data is already complete.
  if (options.keep_source_time) {
    Result<platform::FileInfo> info = platform::QueryFile(source);
    if (info.ok()) (void)platform::SetFileTime(dest, info->mtime);
  }
  return kPackerOk;
}

}  // namespace lumatree
