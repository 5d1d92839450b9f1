/*
 * Keeps bytes in an open file without a lasting name. The first Append that has bytes makes the
 * file and later ones write on from the descriptor's place; ReadAt reads by offset and leaves that
 * place alone. Clear closes the descriptor, after which the next Append starts a new file.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/in_out_error.h"
#include "platform/posix/sys_calls.h"

namespace kestrawin {

namespace {

constexpr const char* kTemporaryFolder = "/tmp";

// An unnamed file in the temporary folder or, where the file system cannot make one, a named one
// whose name goes at once.
int CreateUnnamed() {
#ifdef O_TMPFILE
  const int fd = sys::Open(kTemporaryFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // These errors can mean that O_TMPFILE is not supported here, so the named file is tried; others
  // are raised.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) RaiseErrno(errno);
#endif
  static std::atomic<unsigned long> serial{0};
  for (int attempt = 0;; ++attempt) {
    const std::string path = std::string(kTemporaryFolder) + "/.kestrawin-" +
                             std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".held";
    // O_EXCL refuses a name that already exists, even a link, so no other file in the shared
    // folder is opened.
    const int fd =
        sys::Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      sys::Unlink(path.c_str());
      return fd;
    }
    // A taken name leads to another try with the next serial, up to 101 in all.
    if (errno != EEXIST || attempt == 100) RaiseErrno(errno);
  }
}

}  // namespace

void ScratchFile::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (native_ == kClosed) native_ = CreateUnnamed();
  const int fd = static_cast<int>(native_);
  while (!bytes.empty()) {
    const ssize_t written = sys::Write(fd, bytes.data(), bytes.size());
    if (written < 0) RaiseErrno(errno);
    // Without this, a write that takes nothing would repeat forever.
    if (written == 0) RaiseErrno(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += written;
  }
}

std::size_t ScratchFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size) const {
  if (native_ == kClosed) return 0;
  const ssize_t got = sys::PRead(static_cast<int>(native_), buffer, size, offset);
  if (got < 0) RaiseErrno(errno);
  return static_cast<std::size_t>(got);
}

void ScratchFile::Clear() noexcept {
  if (native_ != kClosed) sys::Close(static_cast<int>(std::exchange(native_, kClosed)));
  size_ = 0;
}

}  // namespace kestrawin
