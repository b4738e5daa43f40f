// Modules on Windows: LoadLibraryA, GetProcAddress, FreeLibrary, and the module's own file name.
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace lumatree::platform {

Module::~Module() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

Module::Module(Module&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Result<Module> Module::Load(std::string_view path) {
  const std::string native = NativePath(path);
  // No "cannot find a DLL" box from the system: a module that fails to load is reported by us.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const HMODULE handle = LoadLibraryA(native.c_str());
  const DWORD error = GetLastError();
  SetErrorMode(previous);
  if (handle == nullptr) {
    return Status::IoError("cannot load module: " + native + ": " + WindowsErrorText(error));
  }
  return Module(handle);
}

Result<Module> Module::LoadForLife(std::string_view path) {
  Result<Module> module = Load(path);
  if (!module.ok()) return module;
  // Pinned: no FreeLibrary unloads it before the process ends.
  HMODULE pinned = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, NativePath(path).c_str(), &pinned);
  return module;
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string OwnModulePath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<const char*>(&OwnModulePath), &self)) {
    return std::string();
  }
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(self, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    // A full buffer means the name was cut short: try again with room to spare.
    if (length < buffer.size()) return CorePath(std::string(buffer.data(), length));
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramPath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) return CorePath(std::string(buffer.data(), length));
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool PackerModulesUseUnixConventions() {
  return false;
}

}  // namespace lumatree::platform
