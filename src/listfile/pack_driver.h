// The pack driver: adds a selection of files and directories to a list file, creating it when it
// does not exist.
//
// The existing list is loaded into a tree, one entry per selected name is inserted with the size
// and last-write time the file system reports, every selected archive whose contents are to be
// catalogued is handed to the lister of its kind, and the whole list is written anew: to a
// temporary file beside it that replaces the old one only once it is complete. A cancel or any
// failure leaves the old list file byte for byte as it was.
#ifndef LUMATREE_LISTFILE_PACK_DRIVER_H_
#define LUMATREE_LISTFILE_PACK_DRIVER_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "listfile/lister_contract.h"
#include "listfile/module_state.h"
#include "listfile/name_queries.h"
#include "platform/text_file.h"

namespace lumatree {

// The lister of each archive kind; null where there is none (the file is then catalogued as a
// plain file).
using ListerTable = std::array<ArchiveLister, kKindCount>;
const ListerTable& DefaultListers();

// The names of a selection, handed out one at a time so that a host's list of a million names is
// read where it lies instead of being copied.
class NameSource {
 public:
  virtual ~NameSource() = default;
  // The next name, in the core's form; false after the last.
  virtual bool Next(std::string* name) = 0;
};

class VectorNameSource : public NameSource {
 public:
  explicit VectorNameSource(const std::vector<std::string>& names) : names_(names) {}
  bool Next(std::string* name) override {
    if (next_ >= names_.size()) return false;
    *name = names_[next_++];
    return true;
  }

 private:
  const std::vector<std::string>& names_;
  size_t next_ = 0;
};

// Adds names (relative to source_path; directories may end in a backslash) to the list at
// list_path, under sub_path inside the list (null or empty: the list's root). Returns 0, 15 when
// the existing list cannot be read, 19 when the new list cannot be written, 21 when the user
// cancelled. All paths in the core's form. The names are queried on several threads (see
// name_queries.h; queries says how, for tests); everything else, every callback included, runs on
// the caller's.
int PackFiles(ModuleState& state, std::string_view list_path, const char* sub_path,
              std::string_view source_path, NameSource& names,
              const ListerTable& listers = DefaultListers(), const NameQueryOptions& queries = {});
inline int PackFiles(ModuleState& state, std::string_view list_path, const char* sub_path,
                     std::string_view source_path, const std::vector<std::string>& names,
                     const ListerTable& listers = DefaultListers(),
                     const NameQueryOptions& queries = {}) {
  VectorNameSource source(names);
  return PackFiles(state, list_path, sub_path, source_path, source, listers, queries);
}

// Writes the source path line (with its trailing backslash) and the tree to writer's target, in the
// format the settings give. Shared by packing and deleting.
void WriteList(ModuleState& state, ListTree& tree, AtomicFileWriter& writer);

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_PACK_DRIVER_H_
