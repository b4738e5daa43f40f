/*
 * Fills the table of libbz2 functions once and hands out the same pointer afterwards;
 * LUMATREE_BZIP2_SONAME decides between binding by name at run time and taking the linked
 * addresses.
 */
#include "listers/bzip2_api.h"

#include "listers/system_library.h"

namespace lumatree::listers {
namespace {

const Bzip2Api* Load() {
#ifdef LUMATREE_BZIP2_SONAME
  static Bzip2Api api;
  const SystemLibrary bzip2(LUMATREE_BZIP2_SONAME);
  const bool complete = bzip2.Bind("BZ2_bzReadOpen", &api.read_open) &&
                        bzip2.Bind("BZ2_bzRead", &api.read) &&
                        bzip2.Bind("BZ2_bzReadGetUnused", &api.read_get_unused) &&
                        bzip2.Bind("BZ2_bzReadClose", &api.read_close) &&
                        bzip2.Bind("BZ2_bzlibVersion", &api.version);
  return complete ? &api : nullptr;
#else
  static const Bzip2Api api{&::BZ2_bzReadOpen, &::BZ2_bzRead, &::BZ2_bzReadGetUnused,
                            &::BZ2_bzReadClose, &::BZ2_bzlibVersion};
  return &api;
#endif
}

}  // namespace

const Bzip2Api* Bzip2() {
  // A null result is kept too, so a failed load is not tried again in this process.
  static const Bzip2Api* const api = Load();
  return api;
}

}  // namespace lumatree::listers
