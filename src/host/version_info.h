// What `lumatree --version` shows of the module: its own version and that of every library it
// decodes archives with, as the running process has them (not as they were when it was built).
#pragma once

#include <string>

namespace lumatree {

// Lines "NAME VERSION", the module first; libarchive is loaded for it when it can be.
std::string VersionReport();

}  // namespace lumatree
