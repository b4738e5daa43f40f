/*
 * Stores each archive entry in the active tree under PackSubPath + ArchivePrefix + name, and finds
 * sizes again by that same path, so an entry must be added before its size can be looked up.
 */
#include "listfile/lister_contract.h"

#include "listfile/list_tree.h"

namespace lumatree {

bool ListerOutput::Add(std::string_view name, uint64_t size, uint32_t dos_time, bool is_directory) {
  const std::string_view archive_prefix =
      std::string_view(state_.ArchivePrefix).substr(0, state_.ArchivePrefixLength);
  // The node holds the size as two 32-bit halves: 5 GiB becomes high 1, low 1073741824.
  const uint32_t size_low = static_cast<uint32_t>(size);
  const uint32_t size_high = static_cast<uint32_t>(size >> 32);
  const int directory = is_directory ? 1 : 0;
  if (state_.PackSubPath.empty()) {
    // The tree puts prefix and path together and cuts them to the same length itself.
    state_.ActiveTree->Insert(archive_prefix, name, size_low, size_high, dos_time, directory);
  } else {
    // Insert takes two pieces and here there are three, so the last two are joined first.
    path_.assign(archive_prefix);
    path_.append(name);
    if (path_.size() > kMaxPathLength) path_.resize(kMaxPathLength);
    state_.ActiveTree->Insert(state_.PackSubPath, path_, size_low, size_high, dos_time, directory);
  }
  // Counted before the callback runs, so count() includes the entry at which the user cancelled.
  ++count_;
  return ReportProgress(state_, nullptr, 0) != 0;
}

std::optional<uint64_t> ListerOutput::SizeOf(std::string_view name) const {
  std::string path(std::string_view(state_.ArchivePrefix).substr(0, state_.ArchivePrefixLength));
  path.append(name);
  // Find cuts the joined path as Insert does, so an overlong name still reaches its node.
  const NodeIndex node = state_.ActiveTree->Find(state_.PackSubPath, path);
  if (node == kNoNode) return std::nullopt;
  const ListNode& entry = state_.ActiveTree->Node(node);
  return uint64_t{entry.SizeHigh} << 32 | entry.SizeLow;
}

void ListerOutput::Expect(size_t n) {
  state_.ActiveTree->Reserve(n);
}

}  // namespace lumatree
