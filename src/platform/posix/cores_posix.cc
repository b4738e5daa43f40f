// The cores this process may run on.
#include <sched.h>

#include <thread>

#include "platform/platform.h"

namespace lumatree::platform {

unsigned UsableCores() {
#if defined(__linux__)
  // A container or taskset may hold the process to fewer cores than the machine has, and
  // hardware_concurrency counts the machine's.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace lumatree::platform
