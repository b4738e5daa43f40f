// The contract between the pack driver and every archive lister.
//
// The driver has inserted the archive's own entry (a directory node carrying the archive file's
// size and time) and set ArchivePrefix to the archive's path in the list ("photos\pack.zip\") and
// PackSubPath to the prefix of every insert. The lister walks the archive and, per entry, inserts
// ArchivePrefix + the entry's name in the list's form (backslashes, ANSI, a directory ending in a
// backslash) and reports progress. It returns the number of entries inserted, 0 when nothing was
// inserted (the archive did not open or held nothing), or -1 when the user cancelled; it releases
// everything it opened on the archive before it returns, on every path.
#ifndef LUMATREE_LISTFILE_LISTER_CONTRACT_H_
#define LUMATREE_LISTFILE_LISTER_CONTRACT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "listfile/archive_kind.h"
#include "listfile/module_state.h"

namespace lumatree {

// What a lister is given: the archive's full path on disk (no trailing backslash), its kind, and
// for archives of another plug-in that plug-in's module path.
struct ArchiveToList {
  std::string path;
  int32_t kind = 0;
  std::string plugin_path;
};

using ArchiveLister = int (*)(ModuleState& state, const ArchiveToList& archive);

// Inserts archive entries on behalf of a lister and reports progress after each.
class ListerOutput {
 public:
  explicit ListerOutput(ModuleState& state) : state_(state) {}

  // Inserts ArchivePrefix + name (cut to 8191 characters). Returns false when the user cancelled:
  // the lister then releases what it holds and returns -1.
  [[nodiscard]] bool Add(std::string_view name, uint64_t size, uint32_t dos_time,
                         bool is_directory);
  // The size of the entry ArchivePrefix + name (in the list's form) inserted earlier, or nothing
  // when there is none: what a link in the archive extracts to.
  std::optional<uint64_t> SizeOf(std::string_view name) const;
  // Says that about n more entries follow, so that the tree makes room for them at once instead
  // of growing step by step. A hint only.
  void Expect(size_t n);
  // Entries inserted so far.
  int count() const { return count_; }

 private:
  ModuleState& state_;
  std::string path_;
  int count_ = 0;
};

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_LISTER_CONTRACT_H_
