// Deleting entries: the list is loaded into a tree, the named nodes are removed with everything
// below them, and the list is written anew. Only catalogue lines go; the files they describe are
// never touched.
#ifndef LUMATREE_HOST_DELETION_H_
#define LUMATREE_HOST_DELETION_H_

#include <string>
#include <string_view>
#include <vector>

#include "listfile/module_state.h"
#include "listfile/pack_driver.h"

namespace lumatree {

// Removes names (entry names as the reader reported them; a directory with its trailing backslash
// or as "dir\*.*") from the list at list_path. Returns 0, or 15 when the list cannot be read or
// written again; then the list file is left as it was. The list keeps its own column count.
int DeleteFiles(ModuleState& state, std::string_view list_path, NameSource& names);
inline int DeleteFiles(ModuleState& state, std::string_view list_path,
                       const std::vector<std::string>& names) {
  VectorNameSource source(names);
  return DeleteFiles(state, list_path, source);
}

}  // namespace lumatree

#endif  // LUMATREE_HOST_DELETION_H_
