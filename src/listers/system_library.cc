/*
 * Loads a named library once, at construction, for later symbol lookups.
 */
#include "listers/system_library.h"

#include <utility>

namespace lumatree::listers {

SystemLibrary::SystemLibrary(const char* soname) {
  Result<platform::Module> loaded = platform::Module::LoadForLife(soname);
  // On failure the error is dropped and module_ stays default-constructed.
  if (loaded.ok()) module_ = std::move(*loaded);
}

}  // namespace lumatree::listers
