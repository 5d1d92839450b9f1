/*
 * Makes the longer system calls of the layer and builds the change records that the header's
 * wrappers hand to the recorder. Files and folders are recorded as "device:inode", so changes made
 * through different descriptors or names can be matched to one object. The helpers that look up
 * these identities call the system directly, past the fault seam, so recording itself meets no
 * injected fault.
 */
#include "platform/posix/sys_calls.h"

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace kestrawin::sys {

std::string RecordedIdentity(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return "?";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

namespace {

std::string FolderIdentity(int dir_fd) {
  // AT_FDCWD is a marker and no open descriptor, so fstat would fail on it; the working folder is
  // opened briefly instead.
  if (dir_fd != AT_FDCWD) return RecordedIdentity(dir_fd);
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string identity = RecordedIdentity(fd);
  if (fd >= 0) ::close(fd);
  return identity;
}

}  // namespace

void RecordCreate(int dir_fd, const char* name, int fd) {
  FileSystemChange change;
  change.kind = FileSystemChange::Kind::kCreate;
  change.folder = FolderIdentity(dir_fd);
  change.name = name;
  change.file = RecordedIdentity(fd);
  RecordChange(change);
}

// Null data stands for a truncation, with the new length in offset: FTruncate(fd, 4096) is
// recorded as kTruncate, offset 4096, without bytes.
void RecordWrite(int fd, const void* data, size_t size, off_t offset) {
  FileSystemChange change;
  change.kind =
      data == nullptr ? FileSystemChange::Kind::kTruncate : FileSystemChange::Kind::kWrite;
  change.file = RecordedIdentity(fd);
  change.offset = offset;
  if (data != nullptr) change.bytes.assign(static_cast<const char*>(data), size);
  RecordChange(change);
}

void RecordSimple(FileSystemChange::Kind kind, int fd) {
  FileSystemChange change;
  change.kind = kind;
  change.file = RecordedIdentity(fd);
  // The synced object goes into both fields, as it may be a file or a folder.
  change.folder = change.file;
  RecordChange(change);
}

void RecordNames(FileSystemChange::Kind kind, int dir_fd, const char* name, int to_dir_fd,
                 const char* to_name) {
  FileSystemChange change;
  change.kind = kind;
  change.folder = FolderIdentity(dir_fd);
  change.name = name;
  // An unlink passes a null to_name, and its to_dir_fd of -1 is then never looked up.
  if (to_name != nullptr) {
    change.to_folder = FolderIdentity(to_dir_fd);
    change.to_name = to_name;
  }
  RecordChange(change);
}

int StartWriteBack(int fd, off_t offset, off_t size) {
#if defined(__linux__)
  return Retried(FaultSite::kSync, -1,
                 [&] { return ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE); });
#else
  (void)fd;
  (void)offset;
  (void)size;
  return 0;
#endif
}

int RenameAt2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  // Answered before Retried, so a simulated lack of the exchange does not reach the fault seam.
  if ((flags & RENAME_EXCHANGE) && SimulatedMissing(kNameExchange)) {
    errno = EINVAL;
    return -1;
  }
  const int result = Retried(FaultSite::kRename, -1, [&] {
#if defined(__linux__)
    if (flags == 0) return ::renameat(from_dir, from, to_dir, to);
    return ::renameat2(from_dir, from, to_dir, to, flags);
#else
    if (flags != 0) {
      errno = EINVAL;
      return -1;
    }
    return ::renameat(from_dir, from, to_dir, to);
#endif
  });
  if (result == 0 && RecordingChanges()) {
    RecordNames(flags & RENAME_EXCHANGE ? FileSystemChange::Kind::kExchange
                                        : FileSystemChange::Kind::kRename,
                from_dir, from, to_dir, to);
  }
  return result;
}

int FileGeneration(int fd, std::uint64_t& generation) {
#if defined(__linux__) && defined(FS_IOC_GETVERSION)
  // Some file systems fill in only an int, so the zero start keeps the remaining bytes defined.
  long version = 0;
  const int result =
      Retried(FaultSite::kStat, -1, [&] { return ::ioctl(fd, FS_IOC_GETVERSION, &version); });
  if (result == 0) generation = static_cast<std::uint64_t>(version);
  return result;
#else
  (void)fd;
  (void)generation;
  errno = ENOTTY;
  return -1;
#endif
}

int BirthTime(int fd, std::int64_t& born_ns) {
  born_ns = 0;
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx info {};
  const int result = Retried(FaultSite::kStat, -1, [&] {
    return ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info);
  });
  // statx can succeed without a birth time, which only the mask tells; born_ns then stays 0 and
  // the result is still 0. A time of 2 s and 5 ns becomes 2000000005.
  if (result == 0 && (info.stx_mask & STATX_BTIME)) {
    born_ns =
        static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
  }
  return result;
#else
  (void)fd;
  return 0;
#endif
}

}  // namespace kestrawin::sys
