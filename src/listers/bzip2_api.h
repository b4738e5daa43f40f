// <bzlib.h>, for every user of libbz2. On Windows it brings <windows.h> along, whose macros would
// rename functions of ours (MessageBox, LoadString, ...) and std::min and std::max; the first are
// taken back right after it, the others never defined.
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

#endif  // LUMATREE_LISTERS_BZIP2_API_H_
