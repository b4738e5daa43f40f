// libmspack, reached through a table of the functions the CAB kit uses, loaded by name the first
// time a listing needs it (listers/system_library.h).
#pragma once

#include <mspack.h>

namespace lumatree::listers {

struct MspackApi {
  decltype(&::mspack_create_cab_decompressor) create_cab_decompressor;
  decltype(&::mspack_destroy_cab_decompressor) destroy_cab_decompressor;
  decltype(&::mspack_version) version;
};

// The table, or null when the library cannot be loaded. Loaded once per process; safe to call
// from any thread.
const MspackApi* Mspack();

}  // namespace lumatree::listers
