// On Windows the program keeps its settings beside itself, so no configuration folder is named:
// XDG_CONFIG_HOME means nothing there, and the home folder is the user's profile folder.
#include "platform/user_folders.h"

#include <windows.h>

#include "platform/failure.h"
#include "platform/windows/wide_text.h"

namespace kestrawin {

std::string ConfigHomeVariable() {
  return {};
}

std::string HomeFolder() {
  wchar_t profile[32768];
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, 32768);
  if (length == 0 || length >= 32768) return {};
  try {
    return NarrowText(std::wstring_view(profile, length));
  } catch (const Exception&) {
    return {};
  }
}

std::string UserConfigurationFolder(std::string_view, std::string_view home) {
  return std::string(home);
}

}  // namespace kestrawin
