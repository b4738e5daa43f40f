// minizip, reached through a table of the functions the ZIP lister uses (the central directory's
// walk), loaded by name the first time a listing needs it (listers/system_library.h).
#pragma once

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

namespace lumatree::listers {

struct MinizipApi {
  decltype(&::unzOpen2_64) open2_64;
  decltype(&::unzGoToFirstFile) go_to_first_file;
  decltype(&::unzGoToNextFile) go_to_next_file;
  decltype(&::unzGetCurrentFileInfo64) get_current_file_info64;
  decltype(&::unzClose) close;
};

// The table, or null when the library cannot be loaded. Loaded once per process; safe to call
// from any thread.
const MinizipApi* Minizip();

}  // namespace lumatree::listers
