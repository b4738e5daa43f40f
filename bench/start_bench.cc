// The module's share of the fixed cost of one operation: loads the module and packs one file into
// a list through its exports, as the Linux file manager does (PackSetDefaultParams first, then the
// progress callback for packing, then PackFiles), and nothing else. With --none it returns at once:
// the cost of starting a program at all. Measured under perf stat beside lumatree pack, the three
// split the start-up into the system's part, the module's and lumatree's.
//
//   start_bench [--module PATH] LIST SRCDIR/ NAME
//   start_bench --none
//
// It uses nothing of the C++ library, so that it is not linked with it: the file manager is no
// C++ program, and whatever the module needs of that library, loading the module pays for.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "lumatree/extension_api.h"
#include "lumatree/packer_api.h"

namespace {

int LUMATREE_CALL KeepGoing(char* /*file_name*/, int /*size*/) {
  return 1;
}

// The module beside this program, as bench_module.h finds it (without its std::string).
bool ModuleBesideUs(char* path, size_t room) {
  const ssize_t n = readlink("/proc/self/exe", path, room - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  const size_t dir = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
  return std::snprintf(path + dir, room - dir, "lumatree.wcx") < static_cast<int>(room - dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--none") == 0) return 0;
  char module[4096];
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--module") == 0) {
    std::snprintf(module, sizeof module, "%s", argv[2]);
    first = 3;
  } else if (!ModuleBesideUs(module, sizeof module)) {
    std::snprintf(module, sizeof module, "lumatree.wcx");
  }
  if (argc - first != 3) {
    std::fprintf(stderr, "usage: start_bench [--module PATH] LIST SRCDIR/ NAME | --none\n");
    return 2;
  }
  void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "start_bench: %s\n", dlerror());
    return 1;
  }
  auto set_defaults =
      reinterpret_cast<PackSetDefaultParamsFn>(dlsym(handle, "PackSetDefaultParams"));
  auto set_progress = reinterpret_cast<SetProcessDataProcFn>(dlsym(handle, "SetProcessDataProc"));
  auto pack = reinterpret_cast<PackFilesFn>(dlsym(handle, "PackFiles"));
  if (set_defaults == nullptr || set_progress == nullptr || pack == nullptr) {
    std::fprintf(stderr, "start_bench: the module lacks the packing exports\n");
    return 1;
  }
  // The file manager names its own settings file for plug-ins. The module keeps its settings
  // beside itself when it may write there (a build tree), so no such file need exist.
  PackDefaultParamStruct params = {};
  params.size = sizeof params;
  params.PluginInterfaceVersionHi = 2;
  params.PluginInterfaceVersionLow = 21;
  std::snprintf(params.DefaultIniName, sizeof params.DefaultIniName, "/nonexistent/wcx.ini");
  set_defaults(&params);
  set_progress(reinterpret_cast<ArchiveHandle>(-1), KeepGoing);

  // The add list: the one name, then the empty name that ends the list.
  char names[4096];
  const int length = std::snprintf(names, sizeof names, "%s", argv[first + 2]);
  if (length < 0 || static_cast<size_t>(length) + 2 > sizeof names) return 2;
  names[length + 1] = '\0';
  const int code = pack(argv[first], nullptr, argv[first + 1], names, 2);
  dlclose(handle);
  if (code != kPackerOk) {
    std::fprintf(stderr, "start_bench: PackFiles returned %d\n", code);
    return 1;
  }
  return 0;
}
