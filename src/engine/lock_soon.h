// Taking a lock that its holders hold only briefly. A thread that finds such a lock taken and is
// put to sleep for it loses a wake-up, tens of microseconds, where the holder lets go within
// one or two: `LockSoon` spins on `try_lock` for about that long before it blocks.
// bench/lock_bench measures the difference.
#pragma once

#include <mutex>

namespace kestrawin {

// A moment's pause in a wait that spins: it lets the processor's other thread run.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// About two microseconds of pauses on today's processors.
constexpr int kSpinsBeforeBlocking = 256;

inline void LockSoon(std::mutex& mutex) {
  for (int spin = 0; spin < kSpinsBeforeBlocking; ++spin) {
    if (mutex.try_lock()) return;
    CpuRelax();
  }
  mutex.lock();
}

// A lock taken by `LockSoon`, held until the scope ends (or handed to a std::unique_lock).
[[nodiscard]] inline std::unique_lock<std::mutex> LockedSoon(std::mutex& mutex) {
  LockSoon(mutex);
  return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
}

}  // namespace kestrawin
