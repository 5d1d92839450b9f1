#include "platform/text_reader.h"
#include "platform/sys_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/in_out_error.h"
#include "platform/text_writer.h"

namespace kestrawin {

namespace {

constexpr char kCtrlZ = '\x1A';

std::size_t FindByte(const char* base, std::size_t from, std::size_t to, char byte) {
  const void* found = std::memchr(base + from, byte, to - from);
  return found == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(found) - base);
}

// O_NONBLOCK so that opening a named pipe never waits for a writer; it does nothing to a regular
// file, the only kind kept open.
int OpenRegularFile(const std::string& path, std::int64_t& size) {
  CheckPathForOpen(path);
  const int fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseOpenError(path, errno);
  struct stat info;
  const int error = sys::FStat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EACCES;
  if (error != 0) {
    sys::Close(fd);
    RaiseErrno(error);
  }
  size = info.st_size;
  return fd;
}

}  // namespace

TextReader::~TextReader() {
  if (fd_ >= 0) sys::Close(fd_);
}

void TextReader::Open(const std::string& path) {
  Close();
  fd_ = OpenRegularFile(path, file_size_);
  // One more byte than a block: a CR at the end of a block waits there for the next block.
  buffer_.resize(std::max<std::size_t>(block_size_, 1) + 1);
  begin_ = end_ = text_end_ = 0;
  buffer_offset_ = 0;
  eof_ = false;
  tail_offset_ = -1;
  cr_known_ = false;
}

void TextReader::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  begin_ = end_ = text_end_ = 0;
  eof_ = false;
  // On Linux the descriptor is released even when close() is interrupted.
  if (sys::Close(fd) != 0 && errno != EINTR) RaiseErrno(errno);
}

bool TextReader::FillBuffer() {
  if (eof_) return false;
  const std::size_t kept = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
  buffer_offset_ += static_cast<std::int64_t>(begin_);
  begin_ = 0;
  end_ = kept;
  cr_known_ = false;
  const std::size_t room = buffer_.size() - kept;
  ssize_t got;
  do {
    got = sys::Read(fd_, buffer_.data() + kept, room);
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseErrno(errno);
  if (got == 0) {
    eof_ = true;
    text_end_ = end_;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  text_end_ = FindByte(buffer_.data(), begin_, end_, kCtrlZ);
  return true;
}

bool TextReader::AtEnd() {
  if (begin_ == end_ && !FillBuffer()) return true;
  if (begin_ < text_end_) return false;
  tail_offset_ = buffer_offset_ + static_cast<std::int64_t>(begin_);
  return true;
}

std::size_t TextReader::NextCr(std::size_t from) {
  if (!cr_known_ || next_cr_ < from) {
    next_cr_ = FindByte(buffer_.data(), from, text_end_, '\r');
    cr_known_ = true;
  }
  return next_cr_;
}

// Appends buffer_[from, to) to the line, leaving out every CR in it and noting where it stood.
void TextReader::AppendDroppingLoneCrs(TextLine& line, std::size_t from, std::size_t to) {
  const char* base = buffer_.data();
  for (std::size_t cr = NextCr(from); cr < to; cr = NextCr(from)) {
    line.text.append(base + from, cr - from);
    line.lone_crs.push_back(line.text.size());
    from = cr + 1;
  }
  line.text.append(base + from, to - from);
}

void TextReader::ReserveForLongLine(TextLine& line) const {
  const std::size_t needed = line.text.size() + block_size_;
  const std::size_t capacity = line.text.capacity();
  if (needed <= capacity) return;
  // The line ends with the file at the latest, so it never needs more room than that: growing
  // past it would hold a second copy of a long line for nothing.
  const std::int64_t rest = file_size_ - (buffer_offset_ + static_cast<std::int64_t>(begin_));
  const std::size_t longest =
      line.text.size() + static_cast<std::size_t>(std::max<std::int64_t>(rest, 0));
  if (longest <= capacity) return;
  line.text.reserve(std::min(std::max(capacity * 2, needed), longest));
}

void TextReader::ReadLine(TextLine& line) {
  line.text.clear();
  line.lone_crs.clear();
  line.end = LineEnd::kNone;
  for (;;) {
    if (begin_ == end_ && !FillBuffer()) return;
    const char* base = buffer_.data();
    const std::size_t lf = FindByte(base, begin_, text_end_, '\n');
    if (lf < text_end_) {
      const bool cr_lf = lf > begin_ && base[lf - 1] == '\r';
      AppendDroppingLoneCrs(line, begin_, cr_lf ? lf - 1 : lf);
      line.end = cr_lf ? LineEnd::kCrLf : LineEnd::kLf;
      begin_ = lf + 1;
      return;
    }
    if (text_end_ < end_) {  // a Ctrl-Z ends the line and the text
      AppendDroppingLoneCrs(line, begin_, text_end_);
      begin_ = text_end_;
      return;
    }
    // The line goes on in the next block. A CR at the end of this one stays in the buffer, since
    // an LF may follow it there.
    const std::size_t stop = base[end_ - 1] == '\r' ? end_ - 1 : end_;
    ReserveForLongLine(line);
    AppendDroppingLoneCrs(line, begin_, stop);
    begin_ = stop;
    if (!FillBuffer()) {
      if (begin_ < end_) {  // the CR ended the file
        line.lone_crs.push_back(line.text.size());
        begin_ = end_;
      }
      return;
    }
  }
}

std::string_view TextReader::PeekCompleteLines() {
  if (begin_ >= text_end_) return {};
  const char* base = buffer_.data();
  const void* last_lf = memrchr(base + begin_, '\n', text_end_ - begin_);
  if (last_lf == nullptr) return {};
  return std::string_view(
      base + begin_,
      static_cast<std::size_t>(static_cast<const char*>(last_lf) - base) + 1 - begin_);
}

void TextReader::SkipPeeked(std::size_t bytes) {
  assert(bytes <= text_end_ - begin_);
  assert(bytes == 0 || buffer_[begin_ + bytes - 1] == '\n');
  begin_ += bytes;
}

void TextReader::CopyTail(TextWriter& out) {
  if (tail_offset_ < 0) return;
  do {
    out.Write(std::string_view(buffer_.data() + begin_, end_ - begin_));
    begin_ = end_;
  } while (FillBuffer());
}

}  // namespace kestrawin
