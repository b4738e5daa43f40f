// zlib, reached through a table of the functions the listers use: the gzip stream of .tar.gz and
// the CRC-32 that ZIP, RAR and 7z headers are checked with. Loaded by name the first time a
// listing needs it (listers/system_library.h).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumatree::listers {

struct ZlibApi {
  decltype(&::crc32) crc32;
  decltype(&::gzopen) gzopen;
  decltype(&::gzbuffer) gzbuffer;
  decltype(&::gzread) gzread;
  decltype(&::gzclose) gzclose;
  decltype(&::zlibVersion) version;
};

// The table, or null when the library cannot be loaded (the caller then lists nothing). Loaded
// once per process; safe to call from any thread.
const ZlibApi* Zlib();

// The CRC-32 of size bytes, or nothing when zlib cannot be loaded: a check that cannot be made
// fails, as a mismatch does.
std::optional<uint32_t> Crc32(const void* data, size_t size);

}  // namespace lumatree::listers
