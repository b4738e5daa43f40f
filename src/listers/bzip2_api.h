// libbz2, reached through a table of the functions the listers use (the bzip2 stream of
// .tar.bz2), loaded by name the first time a listing needs it (listers/system_library.h).
//
// <bzlib.h> comes with it. On Windows it brings <windows.h> along, whose macros would rename
// functions of ours (MessageBox, LoadString, ...) and std::min and std::max; the first are taken
// back right after it, the others never defined.
#ifndef LUMATREE_LISTERS_BZIP2_API_H_
#define LUMATREE_LISTERS_BZIP2_API_H_

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#endif

#include <bzlib.h>

#include "platform/windows_macros.h"

namespace lumatree::listers {

struct Bzip2Api {
  decltype(&::BZ2_bzReadOpen) read_open;
  decltype(&::BZ2_bzRead) read;
  decltype(&::BZ2_bzReadGetUnused) read_get_unused;
  decltype(&::BZ2_bzReadClose) read_close;
  decltype(&::BZ2_bzlibVersion) version;
};

// The table, or null when the library cannot be loaded (the caller then lists nothing). Loaded
// once per process; safe to call from any thread.
const Bzip2Api* Bzip2();

}  // namespace lumatree::listers

#endif  // LUMATREE_LISTERS_BZIP2_API_H_
