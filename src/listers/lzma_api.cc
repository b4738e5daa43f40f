/*
 * Builds one table of liblzma functions, bound by name when a soname is configured and taken from
 * linked symbols otherwise, and gives each caller that same table or null.
 */
#include "listers/lzma_api.h"

#include "listers/system_library.h"

namespace lumatree::listers {
namespace {

const LzmaApi* Load() {
#ifdef LUMATREE_LIBLZMA_SONAME
  static LzmaApi api;
  const SystemLibrary lzma(LUMATREE_LIBLZMA_SONAME);
  // Binding stops at the first name that fails, so later pointers may stay null; such a table is
  // not handed out.
  const bool complete = lzma.Bind("lzma_properties_decode", &api.properties_decode) &&
                        lzma.Bind("lzma_raw_decoder", &api.raw_decoder) &&
                        lzma.Bind("lzma_code", &api.code) && lzma.Bind("lzma_end", &api.end) &&
                        lzma.Bind("lzma_version_string", &api.version_string);
  return complete ? &api : nullptr;
#else
  static const LzmaApi api{&::lzma_properties_decode, &::lzma_raw_decoder, &::lzma_code,
                           &::lzma_end, &::lzma_version_string};
  return &api;
#endif
}

}  // namespace

const LzmaApi* Lzma() {
  static const LzmaApi* const api = Load();
  return api;
}

}  // namespace lumatree::listers
