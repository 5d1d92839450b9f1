/*
 * Tests whether a path names a regular file or a directory, screening out unusable paths before
 * the stat.
 */
#include "platform/file_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "platform/posix/sys_calls.h"

namespace kestrawin {

namespace {

bool StatIsOfType(const std::string& path, mode_t type) {
  struct stat info;
  // Any stat failure also gives false, so false does not prove the path is free.
  if (PathRefusal(path) != 0 || sys::Stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & S_IFMT) == type;
}

}  // namespace

int PathRefusal(const std::string& path) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // PATH_MAX counts the terminating NUL: at 4096, 4095 bytes pass and 4096 are refused.
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  return 0;
}

bool FileExists(const std::string& path) {
  return StatIsOfType(path, S_IFREG);
}

bool DirectoryExists(const std::string& path) {
  return StatIsOfType(path, S_IFDIR);
}

}  // namespace kestrawin
