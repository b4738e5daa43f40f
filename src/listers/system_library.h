// A system library that a lister loads by name the first time a listing needs it, where the build
// names its shared library (LUMATREE_*_SONAME, the Linux build). Linked in, every library is
// mapped, relocated and bound at each start of the module, while most operations (browsing a
// list, packing files that are no archives) use none of them. Where a library is linked in (the
// Windows build links everything statically), its table points at it directly.
#pragma once

#include "platform/platform.h"

namespace lumatree::listers {

class SystemLibrary {
 public:
  // Loads the library for the rest of the process, since the tables of its functions point into
  // it: unloading it after this object is gone does not unmap it.
  explicit SystemLibrary(const char* soname);

  // Sets *slot to the library's function of that name; false (and a null slot) when the library
  // did not load or lacks it.
  template <typename Fn>
  bool Bind(const char* name, Fn* slot) const {
    *slot = reinterpret_cast<Fn>(module_.Symbol(name));
    return *slot != nullptr;
  }

 private:
  platform::Module module_;
};

}  // namespace lumatree::listers
