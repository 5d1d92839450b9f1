#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/in_out_error.h"
#include "platform/posix/status.h"
#include "platform/posix/sys_calls.h"

namespace kestrawin {

bool OpenFilesHoldTheirNames() {
  return false;
}

void InputFile::CloseQuietly(std::intptr_t native) noexcept {
  sys::Close(static_cast<int>(native));
}

InputFile InputFile::Adopt(std::intptr_t native) {
  InputFile file;
  file.native_ = native;
  struct stat info;
  if (sys::FStat(static_cast<int>(native), &info) != 0) RaiseErrno(errno);
  // Only a regular file is kept open: a pipe or a device is no text file.
  if (!S_ISREG(info.st_mode)) throw EInOutError(kAccessDenied);
  file.identity_ = posix::IdentityOf(info);
  file.stamp_ = posix::StampOf(info);
  file.permissions_ = info.st_mode & 07777;
  file.owner_ = info.st_uid;
  file.group_ = info.st_gid;
  file.accessed_ns_ = posix::Nanoseconds(info.st_atim);
  return file;
}

// O_NONBLOCK so that opening a named pipe never waits for a writer; it does nothing to a regular
// file, the only kind kept open.
InputFile InputFile::OpenPath(const std::string& path) {
  CheckPathForOpen(path);
  const int fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) RaiseOpenError(path, errno);
  return Adopt(fd);
}

std::size_t InputFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size) const {
  if (native_ == kClosed) RaiseErrno(EBADF);
  const ssize_t got = sys::PRead(static_cast<int>(native_), buffer, size, offset);
  if (got < 0) RaiseErrno(errno);
  return static_cast<std::size_t>(got);
}

FileStamp InputFile::StampNow() const {
  struct stat info;
  if (native_ == kClosed) RaiseErrno(EBADF);
  if (sys::FStat(static_cast<int>(native_), &info) != 0) RaiseErrno(errno);
  return posix::StampOf(info);
}

FileBirth InputFile::Birth() const {
  if (native_ == kClosed) return FileBirth();
  return posix::BirthOf(static_cast<int>(native_));
}

void InputFile::Close() {
  if (native_ == kClosed) return;
  const int fd = static_cast<int>(std::exchange(native_, kClosed));
  if (sys::Close(fd) != 0) RaiseErrno(errno);
}

}  // namespace kestrawin
