/*
 * Turns the program's paths into the long form that Windows takes, and takes such paths apart
 * again. SystemPath makes the form that JoinedPath, ParentPath, LastName and ShownPath expect.
 * RootLength marks where the drive or share ends, and ParentPath and LastName both refuse to cut
 * before it. The work is on the text of the path, so a result does not show that a file exists.
 */
#include "platform/windows/native_path.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace kestrawin {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

bool IsDelimiter(wchar_t c) {
  return c == L'\\' || c == L'/';
}

std::wstring WithoutTrailingDelimiters(std::wstring path) {
  while (!path.empty() && IsDelimiter(path.back())) path.pop_back();
  return path;
}

// The length of the root part of a SystemPath: "\\?\C:" or "\\?\UNC\server\share".
std::size_t RootLength(const std::wstring& path) {
  // Tested first, since the longer prefix also begins with the shorter one.
  if (path.starts_with(kLongUncPrefix)) {
    std::size_t at = path.find(L'\\', kLongUncPrefix.size());
    if (at == std::wstring::npos) return path.size();
    at = path.find(L'\\', at + 1);
    return at == std::wstring::npos ? path.size() : at;
  }
  if (path.starts_with(kLongPrefix)) {
    const std::size_t at = path.find(L'\\', kLongPrefix.size());
    return at == std::wstring::npos ? path.size() : at;
  }
  return 0;
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
  // A NUL would end the text early in the call below and so name another path.
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  const std::wstring wide = WideText(path);
  if (wide.starts_with(kLongPrefix)) return wide;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    // A short buffer yields the size needed with the ending NUL, success the length without it: a
    // path of 300 units returns 301, then 300.
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.starts_with(L"\\\\.\\")) return full;  // a device: no other form
  if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::wstring JoinedPath(const std::wstring& folder, std::string_view name) {
  std::wstring joined = folder;
  if (joined.empty() || !IsDelimiter(joined.back())) joined += L'\\';
  return joined + WideText(name);
}

bool IsPlainName(std::string_view name) {
  // The explicit length 4 keeps the NUL in the set; a plain literal would end at it.
  return !name.empty() && name.find_first_of(std::string_view("\0\\/:", 4)) == name.npos;
}

std::wstring ParentPath(const std::wstring& path) {
  const std::wstring trimmed = WithoutTrailingDelimiters(path);
  const std::size_t root = RootLength(trimmed);
  const std::size_t at = trimmed.find_last_of(L'\\');
  // In "\\?\C:" the last delimiter is at 3, before the root length 6, so a root has no parent.
  if (at == std::wstring::npos || at < root) return {};
  // The root keeps its delimiter: "\\?\C:\" names the drive's root, "\\?\C:" its current folder.
  return at == root ? trimmed.substr(0, at + 1) : trimmed.substr(0, at);
}

std::wstring LastName(const std::wstring& path) {
  const std::wstring trimmed = WithoutTrailingDelimiters(path);
  const std::size_t at = trimmed.find_last_of(L'\\');
  if (at == std::wstring::npos || at < RootLength(trimmed)) return {};
  return trimmed.substr(at + 1);
}

std::wstring ShownPath(const std::wstring& path) {
  if (path.starts_with(kLongUncPrefix)) return L"\\\\" + path.substr(kLongUncPrefix.size());
  if (path.starts_with(kLongPrefix)) return path.substr(kLongPrefix.size());
  return path;
}

}  // namespace kestrawin
