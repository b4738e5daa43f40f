// What `lumatree pack` selects: the folder the names lie in and the names relative to it, as a
// file manager has them when the user selects files in one panel.
//
// Relative NAMEs are relative to the source folder (-C SRCDIR, or the current directory). Without
// -C, a selection with an absolute NAME, or one leading out of the current directory ("../x"), is
// taken from the parent folder of its names (the deepest folder that holds them all), so
// `pack x.lst ~/Documents` catalogues Documents/ itself. A NAME that is the source folder itself
// ("." with -C) stands for everything in it.
#ifndef LUMATREE_TOOLS_LUMATREE_PACK_SELECTION_H_
#define LUMATREE_TOOLS_LUMATREE_PACK_SELECTION_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

namespace lumatree::cli {

struct PackSelection {
  std::string source;  // absolute, lexically normal, no trailing '/' unless it is "/"
  struct Name {
    std::string relative;  // '/' between parts, no trailing '/'; "" for the source folder itself
    std::string given;     // as typed, for messages
  };
  std::vector<Name> names;
};

// Resolves the NAMEs against source_dir (the -C value) or the current directory. Fails when -C
// names no directory, or when a NAME lies outside the source folder.
Outcome ResolveSelection(const std::vector<std::string>& operands,
                         const std::optional<std::string>& source_dir, PackSelection* selection);

// "/a/b/../c/./d/" gives "/a/c/d": "." and empty parts dropped, ".." taking away the part before
// it (never above "/"). path must be absolute.
std::string NormalAbsolutePath(std::string_view path);

// The sub path as a file manager passes it: parts separated by '/', none empty, no '/' at either
// end. Nothing for the list's root ("" or "/"); a usage failure for a ".." part.
Outcome NormalSubPath(std::string_view given, std::optional<std::string>* sub_path);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_PACK_SELECTION_H_
