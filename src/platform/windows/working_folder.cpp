/*
 * Fetches the current directory into a growing buffer, then narrows it; failure in either step
 * gives empty text.
 */
#include "platform/working_folder.h"

#include <windows.h>

#include "platform/failure.h"
#include "platform/windows/wide_text.h"

namespace kestrawin {

std::string WorkingFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) return {};
    // A fitting length excludes the terminator, so it stays below the size.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);  // the size it needs, its end included
  }
  try {
    return NarrowText(path);
  } catch (const Exception&) {
    return {};
  }
}

}  // namespace kestrawin
