// The system calls of the POSIX platform layer, the one place they are made. Each passes first
// through the fault-injection seam: a call that the seam fails sets errno and fails as the real
// call would, so tests can drive every failure path. An interrupted call (EINTR) is made again
// here, so no caller retries; close is the exception, since Linux releases the descriptor even
// when close is interrupted. Calls that change the file system report the change to the seam's
// recorder when a test records. For the platform's own sources only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/fault_injection.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace kestrawin::sys {

// The calls made for every file of a run, made straight to the kernel where that is the same
// call: the C library's wrappers mark them as points where a thread may be cancelled, which costs
// two atomic operations per call in a process with threads, and no thread here is ever cancelled.
// Sanitizer builds keep the wrappers, through which the sanitizers follow descriptors and buffers.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRAWIN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTRAWIN_SANITIZED 1
#endif
#if defined(__linux__) && defined(__LP64__) && !defined(KESTRAWIN_SANITIZED)
inline int RawOpenAt(int dir_fd, const char* name, int flags, mode_t mode) {
  return static_cast<int>(::syscall(SYS_openat, dir_fd, name, flags, mode));
}
inline ssize_t RawPRead(int fd, void* buffer, size_t size, off_t offset) {
  return ::syscall(SYS_pread64, fd, buffer, size, offset);
}
inline ssize_t RawRead(int fd, void* buffer, size_t size) {
  return ::syscall(SYS_read, fd, buffer, size);
}
inline int RawClose(int fd) {
  return static_cast<int>(::syscall(SYS_close, fd));
}
#else
inline int RawOpenAt(int dir_fd, const char* name, int flags, mode_t mode) {
  return ::openat(dir_fd, name, flags, mode);
}
inline ssize_t RawPRead(int fd, void* buffer, size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}
inline ssize_t RawRead(int fd, void* buffer, size_t size) {
  return ::read(fd, buffer, size);
}
inline int RawClose(int fd) {
  return ::close(fd);
}
#endif

inline bool Injected(FaultSite site) {
  const int error_number = InjectedFault(site);
  if (error_number == 0) return false;
  errno = error_number;
  return true;
}

// Makes the call at `site` until it is not interrupted; `failed` tells a failed result.
template <typename Call, typename Result = decltype(std::declval<Call>()())>
Result Retried(FaultSite site, Result failed, Call call) {
  for (;;) {
    if (Injected(site)) {
      if (errno == EINTR) continue;
      return failed;
    }
    const Result result = call();
    if (result != failed || errno != EINTR) return result;
  }
}

// The identity of an open object as the recorder names it.
std::string RecordedIdentity(int fd);
void RecordCreate(int dir_fd, const char* name, int fd);
void RecordWrite(int fd, const void* data, size_t size, off_t offset);
void RecordSimple(FileSystemChange::Kind kind, int fd);
void RecordNames(FileSystemChange::Kind kind, int dir_fd, const char* name, int to_dir_fd,
                 const char* to_name);

inline int OpenAt(int dir_fd, const char* name, int flags, mode_t mode = 0) {
  const int fd =
      Retried(FaultSite::kOpen, -1, [&] { return RawOpenAt(dir_fd, name, flags, mode); });
  if (fd >= 0 && (flags & O_EXCL) && RecordingChanges()) RecordCreate(dir_fd, name, fd);
  return fd;
}
inline int Open(const char* path, int flags, mode_t mode = 0) {
  return OpenAt(AT_FDCWD, path, flags, mode);
}
inline int Dup(int fd) {
  return Retried(FaultSite::kOpen, -1, [&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}
// Takes over `fd`, which closedir then closes.
inline DIR* FdOpenDir(int fd) {
  return ::fdopendir(fd);
}
inline dirent* ReadDir(DIR* dir) {
  if (Injected(FaultSite::kRead)) return nullptr;
  return ::readdir(dir);
}
#ifdef __linux__
// The next entries of the folder open as `fd`, from its handle's place on, as the kernel gives
// them.
inline ssize_t GetDents64(int fd, void* buffer, size_t size) {
  return Retried(FaultSite::kRead, ssize_t{-1}, [&] { return ::getdents64(fd, buffer, size); });
}
#endif
// Moving a handle's place reads nothing and changes nothing: it is not a call the seam counts.
inline off_t LSeek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}
inline int CloseDir(DIR* dir) {
  if (Injected(FaultSite::kClose)) {
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    return -1;
  }
  return ::closedir(dir);
}
inline ssize_t Read(int fd, void* buffer, size_t size) {
  return Retried(FaultSite::kRead, ssize_t{-1}, [&] { return RawRead(fd, buffer, size); });
}
inline ssize_t PRead(int fd, void* buffer, size_t size, off_t offset) {
  return Retried(FaultSite::kRead, ssize_t{-1}, [&] { return RawPRead(fd, buffer, size, offset); });
}
inline ssize_t PWrite(int fd, const void* buffer, size_t size, off_t offset) {
  const ssize_t written =
      Retried(FaultSite::kWrite, ssize_t{-1}, [&] { return ::pwrite(fd, buffer, size, offset); });
  if (written > 0 && RecordingChanges()) RecordWrite(fd, buffer, written, offset);
  return written;
}
inline ssize_t Write(int fd, const void* buffer, size_t size) {
  const off_t at = RecordingChanges() ? ::lseek(fd, 0, SEEK_CUR) : 0;
  const ssize_t written =
      Retried(FaultSite::kWrite, ssize_t{-1}, [&] { return ::write(fd, buffer, size); });
  if (written > 0 && RecordingChanges()) RecordWrite(fd, buffer, written, at);
  return written;
}
inline int FTruncate(int fd, off_t length) {
  const int result = Retried(FaultSite::kWrite, -1, [&] { return ::ftruncate(fd, length); });
  if (result == 0 && RecordingChanges()) RecordWrite(fd, nullptr, 0, length);
  return result;
}
inline int FSync(int fd) {
  const int result = Retried(FaultSite::kSync, -1, [&] { return ::fsync(fd); });
  if (result == 0 && RecordingChanges()) RecordSimple(FileSystemChange::Kind::kDataSync, fd);
  return result;
}
inline int FDataSync(int fd) {
  const int result = Retried(FaultSite::kSync, -1, [&] { return ::fdatasync(fd); });
  if (result == 0 && RecordingChanges()) RecordSimple(FileSystemChange::Kind::kDataSync, fd);
  return result;
}
// Starts writing the range out and returns at once; it makes nothing durable.
int StartWriteBack(int fd, off_t offset, off_t size);
inline int FSyncFolder(int fd) {
  const int result = Retried(FaultSite::kSync, -1, [&] { return ::fsync(fd); });
  if (result == 0 && RecordingChanges()) RecordSimple(FileSystemChange::Kind::kFolderSync, fd);
  return result;
}
// A failed close still releases the descriptor, as Linux's close does; an interrupted one has
// closed it as well, so it counts as done.
inline int Close(int fd) {
  if (Injected(FaultSite::kClose)) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  const int result = RawClose(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}
// renameat2: flags 0 replaces `to` (made as renameat, which every file system has),
// RENAME_NOREPLACE never does, RENAME_EXCHANGE swaps the two (EINVAL where the file system cannot).
int RenameAt2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
inline int Rename(const char* from, const char* to) {
  return RenameAt2(AT_FDCWD, from, AT_FDCWD, to, 0);
}
inline int LinkAt(int from_dir, const char* from, int to_dir, const char* to) {
  if (SimulatedMissing(kHardLinks)) {
    errno = EPERM;
    return -1;
  }
  const int result =
      Retried(FaultSite::kLink, -1, [&] { return ::linkat(from_dir, from, to_dir, to, 0); });
  if (result == 0 && RecordingChanges()) {
    RecordNames(FileSystemChange::Kind::kLink, from_dir, from, to_dir, to);
  }
  return result;
}
inline int UnlinkAt(int dir_fd, const char* name) {
  const int result = Retried(FaultSite::kUnlink, -1, [&] { return ::unlinkat(dir_fd, name, 0); });
  if (result == 0 && RecordingChanges()) {
    RecordNames(FileSystemChange::Kind::kUnlink, dir_fd, name, -1, nullptr);
  }
  return result;
}
inline int Unlink(const char* path) {
  return UnlinkAt(AT_FDCWD, path);
}
// Making a folder creates a name, as an open that creates does; removing one is an unlink.
inline int MkDir(const char* path, mode_t mode) {
  return Retried(FaultSite::kOpen, -1, [&] { return ::mkdir(path, mode); });
}
inline int RmDir(const char* path) {
  return Retried(FaultSite::kUnlink, -1, [&] { return ::rmdir(path); });
}
inline int Stat(const char* path, struct stat* info) {
  return Retried(FaultSite::kStat, -1, [&] { return ::stat(path, info); });
}
inline int LStat(const char* path, struct stat* info) {
  return Retried(FaultSite::kStat, -1, [&] { return ::lstat(path, info); });
}
inline int FStat(int fd, struct stat* info) {
  return Retried(FaultSite::kStat, -1, [&] { return ::fstat(fd, info); });
}
inline int FStatAt(int dir_fd, const char* name, struct stat* info, int flags) {
  return Retried(FaultSite::kStat, -1, [&] { return ::fstatat(dir_fd, name, info, flags); });
}
inline int FAccessAt(int dir_fd, const char* name, int mode) {
  return Retried(FaultSite::kStat, -1, [&] { return ::faccessat(dir_fd, name, mode, 0); });
}
inline long FPathConf(int fd, int name) {
  return Retried(FaultSite::kStat, -1L, [&] { return ::fpathconf(fd, name); });
}
inline int FChmod(int fd, mode_t mode) {
  return Retried(FaultSite::kChmod, -1, [&] { return ::fchmod(fd, mode); });
}
inline int FChown(int fd, uid_t owner, gid_t group) {
  return Retried(FaultSite::kChmod, -1, [&] { return ::fchown(fd, owner, group); });
}
inline int FUtimens(int fd, const struct timespec times[2]) {
  return Retried(FaultSite::kChmod, -1, [&] { return ::futimens(fd, times); });
}
// flock: LOCK_SH, LOCK_EX (with LOCK_NB never waits) or LOCK_UN.
inline int Flock(int fd, int operation) {
  return Retried(FaultSite::kLock, -1, [&] { return ::flock(fd, operation); });
}
inline ssize_t FListXattr(int fd, char* list, size_t size) {
  return Retried(FaultSite::kStat, ssize_t{-1}, [&] { return ::flistxattr(fd, list, size); });
}
inline ssize_t FGetXattr(int fd, const char* name, void* value, size_t size) {
  return Retried(FaultSite::kStat, ssize_t{-1}, [&] { return ::fgetxattr(fd, name, value, size); });
}
inline int FSetXattr(int fd, const char* name, const void* value, size_t size) {
  return Retried(FaultSite::kChmod, -1, [&] { return ::fsetxattr(fd, name, value, size, 0); });
}
// The generation number the file system gave the file when it made it (FS_IOC_GETVERSION), which
// a later file with the same inode number does not share. -1 with errno where it keeps none.
int FileGeneration(int fd, std::uint64_t& generation);
// When the file was made, in nanoseconds since 1970, where the file system keeps it; -1 with
// errno otherwise (0 and no errno where it keeps none).
int BirthTime(int fd, std::int64_t& born_ns);
inline ssize_t ReadLinkAt(int dir_fd, const char* name, char* buffer, size_t size) {
  return Retried(FaultSite::kReadLink, ssize_t{-1},
                 [&] { return ::readlinkat(dir_fd, name, buffer, size); });
}
inline ssize_t ReadLink(const char* path, char* buffer, size_t size) {
  return ReadLinkAt(AT_FDCWD, path, buffer, size);
}

}  // namespace kestrawin::sys
