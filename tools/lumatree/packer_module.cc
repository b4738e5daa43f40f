#include "packer_module.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "file_system.h"
#include "lumatree/extension_api.h"

namespace lumatree::cli {
namespace {

// The module beside the program; 64-bit Windows hosts load the 64-bit build by this name.
#if defined(_WIN64)
constexpr char kDefaultModuleName[] = "lumatree.wcx64";
#else
constexpr char kDefaultModuleName[] = "lumatree.wcx";
#endif

#if defined(_WIN32)
void* OpenLibrary(const std::string& path, std::string* error) {
  // No "cannot find a DLL" box from the system: we report the failure ourselves.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA(path.c_str());
  // Read at once, because the SetErrorMode call below and the ones after it may overwrite the
  // thread's last error.
  const DWORD code = GetLastError();
  SetErrorMode(previous);
  if (library == nullptr) {
    char* text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    *error = text != nullptr ? text : "error " + std::to_string(code);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate text, so it is ours to free, and
    // only after *error has its copy.
    if (text != nullptr) LocalFree(text);
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
  }
  return reinterpret_cast<void*>(library);
}

void* FindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW makes a module with unresolved symbols fail here, with a message, and not in the
  // middle of a later call. RTLD_LOCAL keeps its symbols from satisfying those of libraries loaded
  // afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror() clears its message when read, so it is called once and the result kept.
    const char* text = dlerror();
    *error = text != nullptr ? text : "unknown error";
    // dlerror() starts with the path, which our message names already.
    if (error->starts_with(path + ": ")) error->erase(0, path.size() + 2);
  }
  return library;
}

void* FindExport(void* library, const char* name) {
  return dlsym(library, name);
}

void CloseLibrary(void* library) {
  dlclose(library);
}
#endif

#if !defined(_WIN32)
// Where this program keeps its own settings, as the XDG convention places them.
std::string OwnSettingsFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return JoinPath(xdg, "lumatree");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return JoinPath(JoinPath(home, ".config"), "lumatree");
  return std::string();
}

// Names our settings folder to the module, as a file manager names its own. The module keeps
// Lumatree.ini beside itself, and in the host's folder only when its own cannot be written: a
// module installed system-wide (/usr/lib/lumatree) then has per-user settings in
// ~/.config/lumatree, which is made for it. Only then is it named: the module reads its settings
// again when told, which a module beside its settings would do for nothing.
void NameSettingsFolder(const std::string& module_path, PackSetDefaultParamsFn set_defaults) {
  std::string module_folder = ParentOf(module_path);
  if (module_folder.empty()) module_folder = ".";
  if (access(module_folder.c_str(), W_OK | X_OK) == 0) return;
  const std::string folder = OwnSettingsFolder();
  if (folder.empty()) return;
  (void)MakeDirectories(folder);
  const std::string ini = JoinPath(folder, "lumatree.ini");
  PackDefaultParamStruct params{};
  if (ini.size() >= sizeof params.DefaultIniName) return;
  params.size = sizeof params;
  params.PluginInterfaceVersionHi = 2;
  params.PluginInterfaceVersionLow = 21;
  std::memcpy(params.DefaultIniName, ini.c_str(), ini.size() + 1);
  set_defaults(&params);
}
#endif

// Fn is deduced from the field, so the cast takes the field's type. Nothing checks that the export
// really has that signature: name and slot must be paired correctly by hand.
template <typename Fn>
void Resolve(void* library, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(FindExport(library, name));
}

}  // namespace

Outcome PackerModule::Load(const Invocation& invocation, std::unique_ptr<PackerModule>* module) {
  if (std::optional<std::string> path = invocation.Value(kModuleOption)) {
    return LoadFrom(*path, module);
  }
  const std::string beside = DirectoryOfRunningBinary();
  if (beside.empty()) {
    return Outcome::Failure("cannot find the directory of this program; give --module PATH");
  }
  const std::string next_to_us = JoinPath(beside, kDefaultModuleName);
#if !defined(_WIN32)
  // An installed lumatree (/usr/bin) keeps its module with the private libraries
  // (/usr/lib/lumatree); a build tree or an unpacked archive has it beside the binary.
  if (!IsFile(next_to_us)) {
    const std::string installed =
        JoinPath(JoinPath(JoinPath(ParentOf(beside), "lib"), "lumatree"), kDefaultModuleName);
    if (IsFile(installed)) return LoadFrom(installed, module);
  }
#endif
  return LoadFrom(next_to_us, module);
}

Outcome PackerModule::LoadFrom(const std::string& path, std::unique_ptr<PackerModule>* module) {
  // The loaders search their library paths for a bare name; a module is always a file we were
  // pointed at, so a name without a directory means one in the current directory.
  const std::string target =
      RootLength(path) == 0 && path.find('/') == std::string::npos ? "./" + path : path;
  std::string why;
  void* library = OpenLibrary(target, &why);
  if (library == nullptr) {
    return Outcome::Failure("cannot load the module " + path + ": " + why);
  }
  std::unique_ptr<PackerModule> loaded(new PackerModule(path, library));
  Resolve(library, "OpenArchive", &loaded->OpenArchive);
  Resolve(library, "ReadHeader", &loaded->ReadHeader);
  Resolve(library, "ReadHeaderEx", &loaded->ReadHeaderEx);
  Resolve(library, "ProcessFile", &loaded->ProcessFile);
  Resolve(library, "CloseArchive", &loaded->CloseArchive);
  Resolve(library, "SetChangeVolProc", &loaded->SetChangeVolProc);
  Resolve(library, "SetProcessDataProc", &loaded->SetProcessDataProc);
  Resolve(library, "PackFiles", &loaded->PackFiles);
  Resolve(library, "DeleteFiles", &loaded->DeleteFiles);
  Resolve(library, "GetPackerCaps", &loaded->GetPackerCaps);
  Resolve(library, "ConfigurePacker", &loaded->ConfigurePacker);
  Resolve(library, "LumatreeVersionInfo", &loaded->LumatreeVersionInfo);
#if !defined(_WIN32)
  PackSetDefaultParamsFn set_defaults = nullptr;
  Resolve(library, "PackSetDefaultParams", &set_defaults);
  if (set_defaults != nullptr) NameSettingsFolder(target, set_defaults);
#endif
  *module = std::move(loaded);
  return Outcome::Ok();
}

// Unloading can unmap the module's code, so no export, nor any pointer copied from these fields,
// may be called afterwards.
PackerModule::~PackerModule() {
  CloseLibrary(library_);
}

bool PackerModule::Has(std::string_view name) const {
  const std::pair<std::string_view, const void*> exports[] = {
      {"OpenArchive", reinterpret_cast<const void*>(OpenArchive)},
      {"ReadHeader", reinterpret_cast<const void*>(ReadHeader)},
      {"ReadHeaderEx", reinterpret_cast<const void*>(ReadHeaderEx)},
      {"ProcessFile", reinterpret_cast<const void*>(ProcessFile)},
      {"CloseArchive", reinterpret_cast<const void*>(CloseArchive)},
      {"SetChangeVolProc", reinterpret_cast<const void*>(SetChangeVolProc)},
      {"SetProcessDataProc", reinterpret_cast<const void*>(SetProcessDataProc)},
      {"PackFiles", reinterpret_cast<const void*>(PackFiles)},
      {"DeleteFiles", reinterpret_cast<const void*>(DeleteFiles)},
      {"GetPackerCaps", reinterpret_cast<const void*>(GetPackerCaps)},
      {"ConfigurePacker", reinterpret_cast<const void*>(ConfigurePacker)},
      {"LumatreeVersionInfo", reinterpret_cast<const void*>(LumatreeVersionInfo)},
  };
  for (const auto& [export_name, address] : exports) {
    if (export_name == name) return address != nullptr;
  }
  return false;
}

// Passing with "ReadHeader" in names promises only one of the two header readers: with
// ReadHeaderEx present, the ReadHeader pointer may still be null, so callers must test before
// calling it.
Outcome PackerModule::Require(std::initializer_list<std::string_view> names) const {
  for (std::string_view name : names) {
    // A host reads headers through ReadHeaderEx when there is one and through ReadHeader if not.
    if (name == "ReadHeader" && Has("ReadHeaderEx")) continue;
    if (!Has(name)) {
      return Outcome::Failure("the module " + path_ + " lacks the export " + std::string(name));
    }
  }
  return Outcome::Ok();
}

}  // namespace lumatree::cli
