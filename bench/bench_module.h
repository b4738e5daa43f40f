// What the benchmarks share: the module they load, found beside the benchmark's own program.
#ifndef LUMATREE_BENCH_BENCH_MODULE_H_
#define LUMATREE_BENCH_BENCH_MODULE_H_

#include <unistd.h>

#include <string>

namespace lumatree::bench {

inline std::string DefaultModule() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "lumatree.wcx";
  self[n] = '\0';
  std::string dir(self);
  return dir.substr(0, dir.rfind('/') + 1) + "lumatree.wcx";
}

}  // namespace lumatree::bench

#endif  // LUMATREE_BENCH_BENCH_MODULE_H_
