/*
 * Fills one table of zlib functions, bound by name at run time or taken directly from the linked
 * library, and computes CRC-32 values through it.
 */
#include "listers/zlib_api.h"

#include <algorithm>

#include "listers/system_library.h"

namespace lumatree::listers {
namespace {

const ZlibApi* Load() {
#ifdef LUMATREE_ZLIB_SONAME
  static ZlibApi api;
  const SystemLibrary zlib(LUMATREE_ZLIB_SONAME);
  // Crc32 tests only the table pointer, so one missing symbol must reject the whole table.
  const bool complete = zlib.Bind("crc32", &api.crc32) && zlib.Bind("gzopen", &api.gzopen) &&
                        zlib.Bind("gzbuffer", &api.gzbuffer) && zlib.Bind("gzread", &api.gzread) &&
                        zlib.Bind("gzclose", &api.gzclose) &&
                        zlib.Bind("zlibVersion", &api.version);
  return complete ? &api : nullptr;
#else
  static const ZlibApi api{&::crc32, &::gzopen, &::gzbuffer, &::gzread, &::gzclose, &::zlibVersion};
  return &api;
#endif
}

}  // namespace

const ZlibApi* Zlib() {
  // A failed load is kept as null and not retried.
  static const ZlibApi* const api = Load();
  return api;
}

std::optional<uint32_t> Crc32(const void* data, size_t size) {
  const ZlibApi* zlib = Zlib();
  if (zlib == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const Bytef*>(data);
  // Yields zlib's starting value, 0, which is also the result when size is 0.
  uLong crc = zlib->crc32(0L, Z_NULL, 0);
  // zlib takes at most an unsigned int of bytes at a time.
  for (size_t done = 0; done < size;) {
    // For example, 2.5 GiB goes in as 1 GiB, 1 GiB and 512 MiB, each call continuing from the
    // previous crc.
    const auto n = static_cast<uInt>(std::min<size_t>(size - done, 1u << 30));
    crc = zlib->crc32(crc, bytes + done, n);
    done += n;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace lumatree::listers
