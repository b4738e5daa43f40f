// Working through many lists at once, on every core, with what each prints coming out in the
// order the lists were given, as if they had been read one after the other.
//
// Each list's work appends its output to its own sink. The sink of the first unfinished list
// writes straight to standard output; the others keep what they print until their turn. Memory
// stays bounded: a sink that holds too much waits for its turn before it takes more, so a search
// that prints a great deal runs at the speed of the output, never out of memory.
#ifndef LUMATREE_TOOLS_LUMATREE_LIST_POOL_H_
#define LUMATREE_TOOLS_LUMATREE_LIST_POOL_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "list_scanner.h"
#include "outcome.h"

namespace lumatree::cli {

class ListPool;
class ListSink;

// Calls work(index, sink) once for every index below count, on up to threads threads (0: one per
// core), and prints what the sinks gathered in index order. Returns the failure to write standard
// output, if there was one (work is not called after it).
Outcome RunInListOrder(size_t count, size_t threads,
                       const std::function<void(size_t index, ListSink& sink)>& work);

class ListSink {
 public:
  // Append output here, and call MaybeFlush now and then (it may wait for the list's turn).
  std::string* text() { return &text_; }
  void MaybeFlush() {
    if (text_.size() >= kFlushAt) Flush();
  }
  // A line for standard error ("lumatree: " and a line end are added), printed in its turn too.
  void Note(const std::string& message);

 private:
  friend class ListPool;
  friend Outcome RunInListOrder(size_t count, size_t threads,
                                const std::function<void(size_t index, ListSink& sink)>& work);
  ListSink(ListPool& pool, size_t index) : pool_(pool), index_(index) {}
  void Flush();

  static constexpr size_t kFlushAt = 1 << 16;
  ListPool& pool_;
  size_t index_;
  std::string text_;
};

// One per core the process may use, as the system counts them, up to eight: more only fill
// memory with output that waits its turn.
size_t SearchThreadCount();

// RunInListOrder over list files, each opened for read(index, lines, sink) to read through. A
// list that cannot be opened, or that read() leaves with a problem (ListScanner::problem), sets
// *failed and, with name_problems, is named in its turn.
Outcome ReadEachList(const std::vector<std::string>& lists, bool name_problems,
                     const std::function<void(size_t, ListScanner&, ListSink&)>& read,
                     bool* failed);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_LIST_POOL_H_
