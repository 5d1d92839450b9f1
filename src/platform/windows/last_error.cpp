/*
 * Turns a failed Windows call into an exception; no other API call may come between.
 */
#include "platform/windows/last_error.h"

#include <windows.h>

#include "platform/in_out_error.h"

namespace kestrawin {

int InOutCodeFromLastError(unsigned long error) {
  return static_cast<int>(error);
}

void RaiseLastError() {
  throw EInOutError(InOutCodeFromLastError(GetLastError()));
}

}  // namespace kestrawin
