#include "packer_module.h"

#include <dlfcn.h>

#include "commands.h"
#include "file_system.h"

namespace lumatree::cli {
namespace {

constexpr char kDefaultModuleName[] = "lumatree.wcx";

template <typename Fn>
void Resolve(void* library, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(dlsym(library, name));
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
  return LoadFrom(JoinPath(beside, kDefaultModuleName), module);
}

Outcome PackerModule::LoadFrom(const std::string& path, std::unique_ptr<PackerModule>* module) {
  // dlopen searches the library path for a bare name; a module is always a file we were pointed
  // at, so a name without a slash means one in the current directory.
  const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    std::string_view why = error != nullptr ? error : "unknown error";
    // dlerror() starts with the path, which our message names already.
    if (why.starts_with(target + ": ")) why.remove_prefix(target.size() + 2);
    return Outcome::Failure("cannot load the module " + path + ": " + std::string(why));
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
  *module = std::move(loaded);
  return Outcome::Ok();
}

PackerModule::~PackerModule() {
  dlclose(library_);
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
  };
  for (const auto& [export_name, address] : exports) {
    if (export_name == name) return address != nullptr;
  }
  return false;
}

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
