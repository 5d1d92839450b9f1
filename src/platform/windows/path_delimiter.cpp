/*
 * Counts the drive colon as a delimiter beside both slashes.
 */
#include "platform/path_delimiter.h"

namespace kestrawin {

bool IsPathDelimiter(char c) {
  return c == '\\' || c == '/' || c == ':';
}

char PathDelimiter() {
  return '\\';
}

}  // namespace kestrawin
