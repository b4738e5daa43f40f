// Which entries of a list an extraction takes: all of them, or those named on the command line,
// where a name that is a directory takes everything below it. Names compare as the module reports
// them: parts separated by '/', a directory's name ending in '/' (given with or without it).
#ifndef LUMATREE_TOOLS_LUMATREE_ENTRY_SELECTION_H_
#define LUMATREE_TOOLS_LUMATREE_ENTRY_SELECTION_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumatree::cli {

class EntrySelection {
 public:
  // requested empty: every entry.
  explicit EntrySelection(const std::vector<std::string>& requested);

  // True when name is requested or lies below a requested directory; remembers the request as
  // found.
  bool Selects(std::string_view name);

  // The first request that has selected nothing so far, or null.
  const std::string* FirstUnmatched() const;

 private:
  struct Request {
    std::string given;  // as typed, for messages
    std::string key;    // without "./" in front or '/' at the end
    bool found = false;
  };
  std::vector<Request> requests_;
};

// False for a name that would lead out of the destination directory: one with a ".." part.
// (A leading '/' is harmless: the name is always joined below the destination.)
bool StaysInsideDestination(std::string_view name);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_ENTRY_SELECTION_H_
