// The lists a search goes through: each LIST operand as given, and for each DIR operand every
// list file below it.
#ifndef LUMATREE_TOOLS_LUMATREE_LIST_OPERANDS_H_
#define LUMATREE_TOOLS_LUMATREE_LIST_OPERANDS_H_

#include <string>
#include <vector>

namespace lumatree::cli {

// Expands operands (none means the current directory) into list paths. A directory brings every
// file below it whose name ends in ".lst" (in any case), in byte order of their paths below it,
// without following links to directories; anything else is taken as a list. Directories that
// cannot be read are named in *problems, and the rest is still found.
std::vector<std::string> ExpandListOperands(const std::vector<std::string>& operands,
                                            std::vector<std::string>* problems);

// The same, with the directories that cannot be read named on standard error ("lumatree: ...")
// and *problems set when there is one.
std::vector<std::string> ListsToRead(const std::vector<std::string>& operands, bool* problems);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_LIST_OPERANDS_H_
