// lock_bench: the read-ahead's lock as its threads use it, taken by std::mutex::lock and by
// LockSoon (a short spin on try_lock first). Each thread alternates work outside the lock with a
// short hold of it, as a worker alternates a folder's listing with handing it over; the figures
// are the wall time for all the rounds and the times a thread was put to sleep.
//
//   lock_bench [THREADS [ROUNDS [OUTSIDE_US [INSIDE_US]]]]
//
// Linux only (not built elsewhere): the sleeps are counted through getrusage.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/lock_soon.h"

namespace {

using Clock = std::chrono::steady_clock;

// Busy for `us` microseconds, as a thread listing a folder or filling the ring is.
void WorkFor(double us) {
  const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double, std::micro>(us));
  while (Clock::now() < until) {
  }
}

long Sleeps() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

struct Figures {
  double seconds;
  long sleeps;
};

template <typename Take>
Figures Measure(int threads, int rounds, double outside_us, double inside_us, Take take) {
  std::mutex mutex;
  const long sleeps_before = Sleeps();
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int round = 0; round < rounds; ++round) {
        WorkFor(outside_us);
        take(mutex);
        WorkFor(inside_us);
        mutex.unlock();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const std::chrono::duration<double> took = Clock::now() - start;
  return {took.count(), Sleeps() - sleeps_before};
}

}  // namespace

int main(int argc, char** argv) {
  const int threads =
      argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::thread::hardware_concurrency());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20000;
  const double outside_us = argc > 3 ? std::atof(argv[3]) : 10.0;
  const double inside_us = argc > 4 ? std::atof(argv[4]) : 1.0;
  if (threads < 1 || rounds < 1 || outside_us < 0 || inside_us < 0) {
    std::fprintf(stderr, "usage: lock_bench [THREADS [ROUNDS [OUTSIDE_US [INSIDE_US]]]]\n");
    return 2;
  }
  std::printf("%d threads, %d rounds each: %.1f us outside the lock, %.1f us inside\n", threads,
              rounds, outside_us, inside_us);
  const double ideal = rounds * (outside_us + inside_us) / 1e6;
  for (int pass = 0; pass < 3; ++pass) {
    const Figures plain =
        Measure(threads, rounds, outside_us, inside_us, [](std::mutex& mutex) { mutex.lock(); });
    const Figures soon = Measure(threads, rounds, outside_us, inside_us,
                                 [](std::mutex& mutex) { kestrawin::LockSoon(mutex); });
    std::printf(
        "  std::mutex::lock %.3f s (%.2fx the uncontended time), %ld sleeps;"
        " LockSoon %.3f s (%.2fx), %ld sleeps\n",
        plain.seconds, plain.seconds / ideal, plain.sleeps, soon.seconds, soon.seconds / ideal,
        soon.sleeps);
  }
  return 0;
}
