// Archives that another installed packer plug-in can read (kind 12): the plug-in's module is
// loaded and its archive browsed through its exports, exactly as a file manager would.
#ifndef LUMATREE_LISTERS_FOREIGN_LISTER_H_
#define LUMATREE_LISTERS_FOREIGN_LISTER_H_

#include "listfile/lister_contract.h"
#include "listfile/module_state.h"

namespace lumatree {

// Lists archive.path through the module at archive.plugin_path.
int ListForeignArchive(ModuleState& state, const ArchiveToList& archive);

}  // namespace lumatree

#endif  // LUMATREE_LISTERS_FOREIGN_LISTER_H_
