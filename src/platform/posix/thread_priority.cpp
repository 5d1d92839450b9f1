#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace kestrawin {

namespace {

// Far enough below the other threads that they win a contended processor, near enough that this
// thread is never starved.
constexpr int kNiceStep = 5;

}  // namespace

void YieldToOtherThreads() {
#if defined(__linux__)
  // On Linux a thread has a nice value of its own, set through its thread id.
  const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
  const int now = ::getpriority(PRIO_PROCESS, thread);
  [[maybe_unused]] const int ignored = ::setpriority(PRIO_PROCESS, thread, now + kNiceStep);
#endif
}

}  // namespace kestrawin
