// Modules on POSIX: dlopen, dlsym, dlclose, and dladdr for the module's own path.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/platform.h"

namespace lumatree::platform {

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

Module::Module(Module&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

namespace {

Result<void*> Open(std::string_view path, int flags) {
  const std::string native = NativePath(path);
  // RTLD_LOCAL keeps each plug-in's symbols to itself: two modules may export the same names.
  void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL | flags);
  if (handle == nullptr) {
    const char* error = dlerror();
    return Status::IoError("cannot load module: " + native + ": " +
                           (error != nullptr ? error : "unknown error"));
  }
  return handle;
}

}  // namespace

Result<Module> Module::Load(std::string_view path) {
  Result<void*> handle = Open(path, 0);
  if (!handle.ok()) return handle.status();
  return Module(*handle);
}

Result<Module> Module::LoadForLife(std::string_view path) {
  Result<void*> handle = Open(path, RTLD_NODELETE);
  if (!handle.ok()) return handle.status();
  return Module(*handle);
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

std::string OwnModulePath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  // The loader keeps the path it was given, which may be relative to a directory left since.
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return CorePath(resolved);
  return CorePath(info.dli_fname);
}

std::string ProgramPath() {
  char resolved[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n <= 0) return std::string();
  return CorePath(std::string_view(resolved, static_cast<size_t>(n)));
}

bool PackerModulesUseUnixConventions() {
  return true;
}

}  // namespace lumatree::platform
