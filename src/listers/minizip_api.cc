/*
 * Gathers the minizip calls for walking a central directory into one shared table, resolved at run
 * time or at link time depending on the build.
 */
#include "listers/minizip_api.h"

#include "listers/system_library.h"

namespace lumatree::listers {
namespace {

const MinizipApi* Load() {
#ifdef LUMATREE_MINIZIP_SONAME
  // Static because callers keep the returned pointer after this function ends.
  static MinizipApi api;
  const SystemLibrary minizip(LUMATREE_MINIZIP_SONAME);
  const bool complete = minizip.Bind("unzOpen2_64", &api.open2_64) &&
                        minizip.Bind("unzGoToFirstFile", &api.go_to_first_file) &&
                        minizip.Bind("unzGoToNextFile", &api.go_to_next_file) &&
                        minizip.Bind("unzGetCurrentFileInfo64", &api.get_current_file_info64) &&
                        minizip.Bind("unzClose", &api.close);
  return complete ? &api : nullptr;
#else
  static const MinizipApi api{&::unzOpen2_64, &::unzGoToFirstFile, &::unzGoToNextFile,
                              &::unzGetCurrentFileInfo64, &::unzClose};
  return &api;
#endif
}

}  // namespace

const MinizipApi* Minizip() {
  // Threads arriving together wait for a single Load; a null result is kept as well, so a failed
  // load is not retried.
  static const MinizipApi* const api = Load();
  return api;
}

}  // namespace lumatree::listers
