// The add list of PackFiles, expanded as file managers expand a selection: every selected
// directory is followed by every file and directory below it, at each level the files first, then
// each subdirectory (its name ending in '/') followed by its own contents. Names within a level are
// in byte order, so that the same tree always gives the same list.
//
// The walk reads directories only: the type of an entry comes from readdir's d_type, and a file is
// never stat'ed (the module queries every name itself; a million stat calls here would double the
// work). Only symbolic links and entries of unknown type are stat'ed. A symbolic link to a
// directory is followed, except into a directory that is already being walked above it, which
// would be a loop: that one is listed as an empty directory.
#ifndef LUMATREE_TOOLS_LUMATREE_ADD_LIST_H_
#define LUMATREE_TOOLS_LUMATREE_ADD_LIST_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "pack_selection.h"

namespace lumatree::cli {

// NUL-terminated names one after another, the last followed by an empty name: the form PackFiles
// takes.
class AddList {
 public:
  void Add(std::string_view name) {
    names_.append(name);
    names_.push_back('\0');
    ++count_;
  }

  // The list, closed by the string's own terminating NUL (the empty name).
  char* data() { return names_.data(); }
  size_t count() const { return count_; }

 private:
  std::string names_;
  size_t count_ = 0;
};

struct WalkReport {
  // "PATH: reason" for every directory whose contents could not be read (they are left out).
  std::vector<std::string> unreadable_directories;
};

// Adds every name of the selection, and everything below each selected directory, to *list.
// Fails when a selected name does not exist, and stops (cancelled) on Ctrl-C.
Outcome ExpandSelection(const PackSelection& selection, AddList* list, WalkReport* report);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_ADD_LIST_H_
