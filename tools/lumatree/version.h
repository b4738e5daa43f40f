// `lumatree --version`: this program's version, then the module's and its libraries', as the
// module that the other commands would load reports them.
#ifndef LUMATREE_TOOLS_LUMATREE_VERSION_H_
#define LUMATREE_TOOLS_LUMATREE_VERSION_H_

#include "command_line.h"
#include "outcome.h"

namespace lumatree::cli {

Outcome PrintVersion(const Invocation& invocation);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_VERSION_H_
