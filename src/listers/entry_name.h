// Entry names in the list's form, shared by the listers.
#ifndef LUMATREE_LISTERS_ENTRY_NAME_H_
#define LUMATREE_LISTERS_ENTRY_NAME_H_

#include <string>

namespace lumatree::listers {

// Turns an entry name, already in the ANSI code page, into the list's form in place: every '/'
// becomes '\'. A TAB, CR or LF becomes '?': a list line cannot hold them, and an archive's name
// written with them would read back as other entries.
inline void ToListForm(std::string& name) {
  for (char& c : name) {
    if (c == '/') {
      c = '\\';
    } else if (c == '\t' || c == '\r' || c == '\n') {
      c = '?';
    }
  }
}

}  // namespace lumatree::listers

#endif  // LUMATREE_LISTERS_ENTRY_NAME_H_
