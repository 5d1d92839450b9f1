#include "platform/file_ops.h"
#include "platform/sys_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace kestrawin {

namespace {

thread_local int last_os_error = 0;

bool Fail(int error_number) {
  last_os_error = error_number;
  return false;
}

// stat or lstat of a path that PathRefusal accepts; false (with LastOsError set) otherwise.
enum class Links { kFollow, kDoNotFollow };
bool StatPath(const std::string& path, Links links, struct stat& info) {
  if (int refusal = PathRefusal(path)) return Fail(refusal);
  const int result =
      links == Links::kFollow ? sys::Stat(path.c_str(), &info) : sys::LStat(path.c_str(), &info);
  return result == 0 || Fail(errno);
}

bool StatIsOfType(const std::string& path, mode_t type, int error_when_other) {
  struct stat info;
  if (!StatPath(path, Links::kFollow, info)) return false;
  return (info.st_mode & S_IFMT) == type || Fail(error_when_other);
}

}  // namespace

int LastOsError() {
  return last_os_error;
}

int PathRefusal(const std::string& path) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  return 0;
}

bool FileExists(const std::string& path) {
  struct stat info;
  if (!StatPath(path, Links::kFollow, info)) return false;
  if (S_ISREG(info.st_mode)) return true;
  return Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
}

bool DirectoryExists(const std::string& path) {
  return StatIsOfType(path, S_IFDIR, ENOTDIR);
}

bool DeleteFile(const std::string& path) {
  if (int refusal = PathRefusal(path)) return Fail(refusal);
  // unlink never removes a folder (EISDIR on Linux, EPERM elsewhere).
  return sys::Unlink(path.c_str()) == 0 || Fail(errno);
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (int refusal = PathRefusal(from)) return Fail(refusal);
  if (int refusal = PathRefusal(to)) return Fail(refusal);
  if (sys::RenameNoReplace(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  // EINVAL (or ENOSYS on an old kernel) means the file system cannot refuse to replace within a
  // rename; a plain rename() would replace silently, so go by way of a hard link instead.
  if (error != EINVAL && error != ENOSYS) return Fail(error);
  return RenameFileByLink(from, to);
}

// Safe because linkat() creates the new name only when no entry of that name exists, as one
// atomic step of the file system: an existing target makes it fail with EEXIST and is never
// touched. Both names then lead to the same file, and removing the old name completes the rename;
// when that fails, the new name is removed again, which leaves everything as it was. A file system
// without hard links makes linkat() fail, and the rename is refused rather than risk a replace.
// Flags 0: a link is renamed itself, not the file it points to, as rename() does.
bool RenameFileByLink(const std::string& from, const std::string& to) {
  if (int refusal = PathRefusal(from)) return Fail(refusal);
  if (int refusal = PathRefusal(to)) return Fail(refusal);
  if (sys::LinkAt(from.c_str(), to.c_str()) != 0) return Fail(errno);
  if (sys::Unlink(from.c_str()) != 0) {
    const int error = errno;
    sys::Unlink(to.c_str());
    return Fail(error);
  }
  return true;
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  struct stat info;
  if (!StatPath(path, Links::kFollow, info)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentifyDescriptor(int fd) {
  struct stat info;
  if (sys::FStat(fd, &info) != 0) {
    Fail(errno);
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

int PermissionBits(int fd) {
  struct stat info;
  if (sys::FStat(fd, &info) != 0) {
    Fail(errno);
    return -1;
  }
  return static_cast<int>(info.st_mode & 0777);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  if (!StatPath(path, Links::kDoNotFollow, info)) return false;
  return S_ISLNK(info.st_mode) || Fail(EINVAL);
}

std::string ResolvedPath(const std::string& path) {
  if (int refusal = PathRefusal(path)) {
    Fail(refusal);
    return {};
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    Fail(errno);
    return {};
  }
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kestrawin
