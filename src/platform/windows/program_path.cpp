// The program file's path on Windows, as GetModuleFileNameW gives it.
#include "platform/program_path.h"

#include <windows.h>

#include <string>

#include "platform/in_out_error.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide_text.h"

namespace kestrawin {

std::string ProgramFilePath() {
  // The longest path Windows has is 32767 units; the buffer grows towards it while the name
  // comes back cut short.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) RaiseLastError();
    if (length < path.size()) {
      path.resize(length);
      return NarrowText(path);
    }
    if (path.size() >= 32768) throw EInOutError(ERROR_FILENAME_EXCED_RANGE);
    path.resize(path.size() * 2);
  }
}

// No install rules for Windows: every copy keeps its settings beside itself.
ProgramCopy ProgramCopyIn(const std::string&) {
  return ProgramCopy::kBuiltOrUnpacked;
}

}  // namespace kestrawin
