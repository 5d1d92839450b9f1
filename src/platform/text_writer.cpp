#include "platform/text_writer.h"
#include "platform/sys_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/in_out_error.h"

namespace kestrawin {

namespace {

// Writes all n bytes, going on after short writes and interruptions.
void WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = sys::Write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    // A write that takes nothing from a non-empty request has no room left.
    if (written == 0) RaiseErrno(ENOSPC);
    data += written;
    n -= static_cast<std::size_t>(written);
  }
}

// Opens the file with its bits set before it is emptied, so that a failure to set them leaves
// a file that was there as it was. The create mode is within `bits`, so a new file is never
// readable by more users than `bits` allow, not even for a moment.
int CreateWithBits(const std::string& path, mode_t bits) {
  // A new file needs no emptying: truncating one makes some file systems write it out at close.
  int fd = sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
  const bool is_new = fd >= 0;
  if (!is_new && errno == EEXIST)
    fd = sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, bits);
  if (fd < 0) RaiseOpenError(path, errno);
  if (sys::FChmod(fd, bits) != 0 || (!is_new && sys::FTruncate(fd, 0) != 0)) {
    const int error = errno;
    sys::Close(fd);
    RaiseErrno(error);
  }
  return fd;
}

}  // namespace

TextWriter::~TextWriter() {
  if (fd_ >= 0) sys::Close(fd_);
}

void TextWriter::Create(const std::string& path, int mode) {
  Close();
  CheckPathForOpen(path);
  if (mode >= 0) {
    fd_ = CreateWithBits(path, static_cast<mode_t>(mode) & 0777);
  } else {
    fd_ = sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) RaiseOpenError(path, errno);
  }
  buffer_.resize(kBufferSize);
  used_ = 0;
}

void TextWriter::Write(std::string_view bytes) {
  if (fd_ < 0) RaiseErrno(EBADF);
  if (bytes.empty()) return;
  if (used_ + bytes.size() <= kBufferSize) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    if (used_ == kBufferSize) Flush();
    return;
  }
  // Fill up the buffer, write it out, and write whole blocks of the rest straight from the caller.
  const std::size_t room = kBufferSize - used_;
  std::memcpy(buffer_.data() + used_, bytes.data(), room);
  used_ = kBufferSize;
  bytes.remove_prefix(room);
  Flush();
  const std::size_t direct = bytes.size() - bytes.size() % kBufferSize;
  WriteAll(fd_, bytes.data(), direct);
  bytes.remove_prefix(direct);
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void TextWriter::Flush() {
  const std::size_t pending = used_;
  used_ = 0;
  WriteAll(fd_, buffer_.data(), pending);
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  try {
    Flush();
  } catch (...) {
    fd_ = -1;
    sys::Close(fd);
    throw;
  }
  fd_ = -1;
  // On Linux the descriptor is released even when close() is interrupted; a retry could close
  // another file's descriptor.
  if (sys::Close(fd) != 0 && errno != EINTR) RaiseErrno(errno);
}

}  // namespace kestrawin
