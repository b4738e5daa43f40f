// The cores this process may run on.
#include <bitset>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace lumatree::platform {

unsigned UsableCores() {
  // The process's affinity, which a job or `start /affinity` may hold below the machine's cores.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace lumatree::platform
