/*
 * Counts the CPUs in the affinity mask, else the hardware threads.
 */
#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace kestrawin {

int UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when it cannot tell the number.
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace kestrawin
