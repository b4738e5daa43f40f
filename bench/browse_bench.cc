// Browses a list file through the module's exports, as a file manager does when it opens a list:
// OpenArchive, then ReadHeaderEx until the end. Prints the entry count and the time taken.
//
//   browse_bench [--module PATH] [--repeat N] LIST
//
// Build it in release mode: the figures of a debug build mean nothing.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_module.h"
#include "lumatree/packer_api.h"

namespace {}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  std::fprintf(stderr,
               "browse_bench: warning: built without optimisation; figures are not "
               "representative\n");
#endif
  std::string module = lumatree::bench::DefaultModule();
  int repeat = 1;
  const char* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      module = argv[++i];
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      list = argv[i];
    }
  }
  if (list == nullptr) {
    std::fprintf(stderr, "usage: browse_bench [--module PATH] [--repeat N] LIST\n");
    return 2;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "browse_bench: %s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<OpenArchiveFn>(dlsym(handle, "OpenArchive"));
  auto read = reinterpret_cast<ReadHeaderExFn>(dlsym(handle, "ReadHeaderEx"));
  auto close = reinterpret_cast<CloseArchiveFn>(dlsym(handle, "CloseArchive"));
  if (open == nullptr || read == nullptr || close == nullptr) {
    std::fprintf(stderr, "browse_bench: the module lacks the browsing exports\n");
    return 1;
  }
  double best = 1e99;
  long entries = 0;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    OpenArchiveRecord record = {};
    record.ArcName = list;
    ArchiveHandle archive = open(&record);
    if (archive == nullptr) {
      std::fprintf(stderr, "browse_bench: cannot open %s (result %d)\n", list, record.OpenResult);
      return 1;
    }
    static HeaderRecordEx header;
    entries = 0;
    while (read(archive, &header) == kPackerOk) ++entries;
    close(archive);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  std::printf("%ld entries in %.3f s\n", entries, best);
  return 0;
}
