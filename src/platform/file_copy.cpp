/*
 * Copies a byte range in buffer-sized positioned reads, and separately passes one open file's
 * owner and group to another.
 */
#include "platform/file_copy.h"
#include "platform/sys_calls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/in_out_error.h"
#include "platform/text_writer.h"

namespace kestrawin {

void CopyFileBytes(int fd, std::int64_t from, std::int64_t to, TextWriter& out) {
  std::vector<char> buffer(TextWriter::kBufferSize);
  std::int64_t at = from;
  while (to < 0 || at < to) {
    std::size_t want = buffer.size();
    // Trims the last read to the range: with 10 bytes left, a larger want becomes 10.
    if (to >= 0 && static_cast<std::int64_t>(want) > to - at)
      want = static_cast<std::size_t>(to - at);
    const ssize_t got = sys::PRead(fd, buffer.data(), want, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (got == 0) {
      if (to >= 0) throw EInOutError(100);  // the file is shorter than it was when read
      break;
    }
    out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    // A read may return less than asked, so the next one starts after what arrived.
    at += got;
  }
}

void CarryOwnership(int from_fd, int to_fd) {
  if (geteuid() != 0) return;
  struct stat from;
  if (sys::FStat(from_fd, &from) != 0) return;
  // Success and failure both just return, so the caller cannot tell them apart.
  if (sys::FChown(to_fd, from.st_uid, from.st_gid) != 0) return;
}

}  // namespace kestrawin
