#include "platform/thread_priority.h"

#include <windows.h>

namespace kestrawin {

void YieldToOtherThreads() {
  // Only a hint: a refusal changes nothing.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace kestrawin
