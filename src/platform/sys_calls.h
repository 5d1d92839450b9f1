// The system calls of the platform layer, each passing first through the fault-injection seam:
// a call that the seam fails sets errno and fails as the real call would, so tests can drive every
// failure path. For the platform's own sources only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_injection.h"

namespace kestrawin::sys {

inline bool Injected(FaultSite site) {
  const int error_number = InjectedFault(site);
  if (error_number == 0) return false;
  errno = error_number;
  return true;
}

inline int Open(const char* path, int flags, mode_t mode = 0) {
  return Injected(FaultSite::kOpen) ? -1 : ::open(path, flags, mode);
}
inline DIR* OpenDir(const char* path) {
  return Injected(FaultSite::kOpen) ? nullptr : ::opendir(path);
}
inline ssize_t Read(int fd, void* buffer, size_t size) {
  return Injected(FaultSite::kRead) ? -1 : ::read(fd, buffer, size);
}
inline ssize_t PRead(int fd, void* buffer, size_t size, off_t offset) {
  return Injected(FaultSite::kRead) ? -1 : ::pread(fd, buffer, size, offset);
}
inline dirent* ReadDir(DIR* dir) {
  return Injected(FaultSite::kRead) ? nullptr : ::readdir(dir);
}
inline ssize_t Write(int fd, const void* buffer, size_t size) {
  return Injected(FaultSite::kWrite) ? -1 : ::write(fd, buffer, size);
}
inline ssize_t PWrite(int fd, const void* buffer, size_t size, off_t offset) {
  return Injected(FaultSite::kWrite) ? -1 : ::pwrite(fd, buffer, size, offset);
}
inline int FSync(int fd) {
  return Injected(FaultSite::kWrite) ? -1 : ::fsync(fd);
}
// A failed close still releases the descriptor, as Linux's close does.
inline int Close(int fd) {
  if (Injected(FaultSite::kClose)) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return ::close(fd);
}
inline int RenameNoReplace(const char* from, const char* to) {
  return Injected(FaultSite::kRename) ? -1
                                      : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
inline int Rename(const char* from, const char* to) {
  return Injected(FaultSite::kRename) ? -1 : ::rename(from, to);
}
inline int LinkAt(const char* from, const char* to) {
  return Injected(FaultSite::kRename) ? -1 : ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}
inline int Unlink(const char* path) {
  return Injected(FaultSite::kUnlink) ? -1 : ::unlink(path);
}
// Making a folder creates a name, as an open that creates does; removing one is an unlink.
inline int MkDir(const char* path, mode_t mode) {
  return Injected(FaultSite::kOpen) ? -1 : ::mkdir(path, mode);
}
inline int RmDir(const char* path) {
  return Injected(FaultSite::kUnlink) ? -1 : ::rmdir(path);
}
inline int Stat(const char* path, struct stat* info) {
  return Injected(FaultSite::kStat) ? -1 : ::stat(path, info);
}
inline int LStat(const char* path, struct stat* info) {
  return Injected(FaultSite::kStat) ? -1 : ::lstat(path, info);
}
inline int FStat(int fd, struct stat* info) {
  return Injected(FaultSite::kStat) ? -1 : ::fstat(fd, info);
}
inline int FStatAt(int dir_fd, const char* name, struct stat* info, int flags) {
  return Injected(FaultSite::kStat) ? -1 : ::fstatat(dir_fd, name, info, flags);
}
inline int FChmod(int fd, mode_t mode) {
  return Injected(FaultSite::kChmod) ? -1 : ::fchmod(fd, mode);
}
inline int FChown(int fd, uid_t owner, gid_t group) {
  return Injected(FaultSite::kChmod) ? -1 : ::fchown(fd, owner, group);
}
inline int FTruncate(int fd, off_t length) {
  return Injected(FaultSite::kWrite) ? -1 : ::ftruncate(fd, length);
}

}  // namespace kestrawin::sys
