/*
 * Serves systems whose paths use the slash as their only delimiter.
 */
#include "platform/path_delimiter.h"

namespace kestrawin {

bool IsPathDelimiter(char c) {
  return c == '/';
}

char PathDelimiter() {
  return '/';
}

}  // namespace kestrawin
