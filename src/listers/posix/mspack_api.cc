/*
 * Supplies the CAB kit with libmspack's entry points through one process-wide table, filled by
 * symbol name or from linked functions.
 */
#include "listers/posix/mspack_api.h"

#include "listers/system_library.h"

namespace lumatree::listers {
namespace {

const MspackApi* Load() {
#ifdef LUMATREE_LIBMSPACK_SONAME
  static MspackApi api;
  const SystemLibrary mspack(LUMATREE_LIBMSPACK_SONAME);
  const bool complete =
      mspack.Bind("mspack_create_cab_decompressor", &api.create_cab_decompressor) &&
      mspack.Bind("mspack_destroy_cab_decompressor", &api.destroy_cab_decompressor) &&
      mspack.Bind("mspack_version", &api.version);
  // One missing symbol gives null, which CabinetKit::Start passes on as no kit.
  return complete ? &api : nullptr;
#else
  static const MspackApi api{&::mspack_create_cab_decompressor, &::mspack_destroy_cab_decompressor,
                             &::mspack_version};
  return &api;
#endif
}

}  // namespace

const MspackApi* Mspack() {
  // Load fills its static table without a lock, relying on this one-time initialisation.
  static const MspackApi* const api = Load();
  return api;
}

}  // namespace lumatree::listers
