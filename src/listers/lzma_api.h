// liblzma, reached through a table of the functions the 7z lister uses (its LZMA-compressed
// headers), loaded by name the first time a listing needs it (listers/system_library.h).
#pragma once

#include <lzma.h>

namespace lumatree::listers {

struct LzmaApi {
  decltype(&::lzma_properties_decode) properties_decode;
  decltype(&::lzma_raw_decoder) raw_decoder;
  decltype(&::lzma_code) code;
  decltype(&::lzma_end) end;
  decltype(&::lzma_version_string) version_string;
};

// The table, or null when the library cannot be loaded. Loaded once per process; safe to call
// from any thread.
const LzmaApi* Lzma();

}  // namespace lumatree::listers
