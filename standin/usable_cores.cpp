/*
 * Counts the bits of the process's affinity mask, or takes the standard library's figure when that
 * query yields nothing.
 */
#include "usable_cores.h"

#include <algorithm>
#include <bitset>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace standin {

unsigned usableCores() {
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The call can succeed with a zero mask when threads span processor groups.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  }
#elif defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  // hardware_concurrency may return 0 for unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace standin
