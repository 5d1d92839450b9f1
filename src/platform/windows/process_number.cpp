/*
 * Gives the current Windows process identifier, widened to 64 bits.
 */
#include "platform/process_number.h"

#include <windows.h>

namespace kestrawin {

std::uint64_t ProcessNumber() {
  return GetCurrentProcessId();
}

}  // namespace kestrawin
