// The identity of a file or folder as the fault seam's recorder names it: "device:inode" on POSIX,
// "volume serial:file index" on Windows; "?" when nothing is there. A link is named itself.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <sys/stat.h>
#endif

#include <cstdint>
#include <string>

namespace kestrawin::testing {

inline std::string RecordedIdentityOf(const std::string& path) {
#ifdef _WIN32
  const HANDLE handle =
      CreateFileW(std::filesystem::path(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "?";
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known) return "?";
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
#else
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "?";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
#endif
}

}  // namespace kestrawin::testing
