// Reading a small file whole, and replacing one as a settings file should be replaced: never
// half-written, never with other permissions than it had.
#ifndef LUMATREE_TOOLS_LUMATREE_FILE_REPLACE_H_
#define LUMATREE_TOOLS_LUMATREE_FILE_REPLACE_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "outcome.h"

namespace lumatree::cli {

// The bytes of path and what stat says of it. Fails with "cannot read PATH: reason".
Outcome ReadWholeFile(const std::string& path, std::string* content, struct stat* info);

// Puts content into path through a temporary file in path's folder: written, flushed to the disk,
// given the permissions (and, where we may set it, the owner) that like describes, and renamed
// over path, which so holds either its old bytes or all of the new ones whatever fails and
// whenever the machine stops. On failure path is untouched, the temporary file is removed, and the
// message is "cannot write PATH: reason".
Outcome ReplaceFile(const std::string& path, std::string_view content, const struct stat& like);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_FILE_REPLACE_H_
