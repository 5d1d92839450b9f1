/*
 * Counts hardware threads, taking one when the library reports zero, meaning unknown.
 */
#include "platform/processors.h"

#include <thread>

namespace kestrawin {

int UsableProcessors() {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace kestrawin
