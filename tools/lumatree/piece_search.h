// Searching lists in pieces on every core, with the output in list order.
//
// A search that prints much cannot keep whole lists' output waiting for their turn without
// holding a great deal of memory, and one list would then be searched by one core. So each list
// is cut into pieces of whole lines (half a megabyte), and the pieces of all lists are searched
// at once, a few ahead of the one being printed. A piece cannot know the directory its first file
// lines belong to: it skips them, reads the rest from its first directory line on, and the lines
// it skipped are read when its turn comes, with the directory the piece before it ended in. Lists
// are written directory line first, so that is a few lines per piece.
//
// Which archives were listed before a piece is not known to it either: searches that ask whether
// an entry lies in an archive read each list through in one go (list_pool.h).
#ifndef LUMATREE_TOOLS_LUMATREE_PIECE_SEARCH_H_
#define LUMATREE_TOOLS_LUMATREE_PIECE_SEARCH_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "list_scanner.h"
#include "outcome.h"

namespace lumatree::cli {

struct PieceSearch {
  // For the entries of a piece of a list, on any thread: reads them all (while lines.Next()),
  // appends what it prints for them and counts in *found those it finds. One call a piece, not
  // an entry: the loop is the caller's, with nothing between it and the test of each entry.
  std::function<void(size_t list, ListScanner& lines, std::string* out, uint64_t* found)> search;
  // Once a list is done, in list order: appends what follows its entries.
  std::function<void(size_t list, uint64_t found, std::string* out)> finish;
  // Where the output goes, in order (false: it cannot be written); standard output when unset.
  std::function<bool(std::string_view text)> write;
  // How many bytes of a list a piece takes (0: the usual). Tests cut lists finer.
  uint64_t piece_size = 0;
  // How many threads search (0: one per core, up to eight).
  size_t threads = 0;
};

// Runs search over lists. Lists that cannot be read or are damaged are named on standard error in
// their turn and set *problems (which is otherwise left as it was). Fails when standard output
// cannot be written.
Outcome SearchInPieces(const std::vector<std::string>& lists, const PieceSearch& search,
                       bool* problems);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_PIECE_SEARCH_H_
