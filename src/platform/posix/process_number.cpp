/*
 * Gives the process id from getpid, widened to 64 bits.
 */
#include "platform/process_number.h"

#include <unistd.h>

namespace kestrawin {

std::uint64_t ProcessNumber() {
  return static_cast<std::uint64_t>(::getpid());
}

}  // namespace kestrawin
