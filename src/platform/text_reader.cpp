#include "platform/text_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/byte_search.h"
#include "platform/byte_sink.h"
#include "platform/in_out_error.h"
#include "platform/large_buffer.h"

namespace kestrawin {

namespace {

constexpr char kCtrlZ = '\x1A';

// A mask with the high bit of each byte of `word` that equals `byte`, and no other bit.
std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (kOnes * byte);
  return ~(((x & kLow7) + kLow7) | x) & ~kLow7;
}

// Whether a CR stands in `text`, before its last byte, that is not followed by LF. Eight bytes at
// a time, since a CR LF file holds a CR on every line.
bool HasLoneCr(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const void* first = std::memchr(p, '\r', n);
  if (first == nullptr) return false;
  std::size_t i = static_cast<std::size_t>(static_cast<const char*>(first) - p);
  for (; i + 9 <= n; i += 8) {
    std::uint64_t word, next;
    std::memcpy(&word, p + i, 8);
    std::memcpy(&next, p + i + 1, 8);
    if (BytesEqual(word, '\r') & ~BytesEqual(next, '\n')) return true;
  }
  for (; i + 1 < n; ++i) {
    if (p[i] == '\r' && p[i + 1] != '\n') return true;
  }
  return false;
}

std::size_t FindByte(const char* base, std::size_t from, std::size_t to, char byte) {
  const void* found = std::memchr(base + from, byte, to - from);
  return found == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(found) - base);
}

}  // namespace

TextReader::~TextReader() {
  if (own_file_.IsOpen()) {
    try {
      own_file_.Close();
    } catch (const Exception&) {
      // Quietly: only the release of a file that was read is at stake.
    }
  }
}

void TextReader::Open(const InputFile& file, std::int64_t offset) {
  Close();
  Start(file, offset);
}

void TextReader::Open(const std::string& path) {
  Close();
  own_file_ = InputFile::OpenPath(path);
  Start(own_file_, 0);
}

void TextReader::Start(const InputFile& file, std::int64_t offset) {
  file_ = &file;
  file_size_ = file.StampAtOpen().size;
  // One more byte than a block: a CR at the end of a block waits there for the next block.
  buffer_.resize(std::max<std::size_t>(block_size_, 1) + 1);
  begin_ = end_ = 0;
  buffer_offset_ = read_offset_ = offset;
  eof_ = false;
  tail_offset_ = -1;
  cr_known_ = false;
  last_lf_known_ = false;
}

void TextReader::Close() {
  file_ = nullptr;
  begin_ = end_ = 0;
  eof_ = false;
  if (own_file_.IsOpen()) own_file_.Close();
}

bool TextReader::FillBuffer() {
  if (eof_) return false;
  const std::size_t kept = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
  buffer_offset_ += static_cast<std::int64_t>(begin_);
  begin_ = 0;
  end_ = kept;
  cr_known_ = false;
  last_lf_known_ = false;
  const std::size_t room = buffer_.size() - kept;
  const std::size_t got = file_->ReadAt(read_offset_, buffer_.data() + kept, room);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  read_offset_ += static_cast<std::int64_t>(got);
  end_ += got;
  // A read that stops short exactly at the size the file had at its open ends the file: the
  // call that would only say so is saved. A file grown since reads on (or is found changed at
  // its swap).
  if (got < room && read_offset_ == file_size_) eof_ = true;
  return true;
}

bool TextReader::AtEnd() {
  if (begin_ == end_ && !FillBuffer()) return true;
  if (buffer_[begin_] != kCtrlZ) return false;
  tail_offset_ = buffer_offset_ + static_cast<std::int64_t>(begin_);
  return true;
}

std::size_t TextReader::NextCr(std::size_t from) {
  if (!cr_known_ || next_cr_ < from) {
    next_cr_ = FindByte(buffer_.data(), from, end_, '\r');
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
  // Growing fourfold copies a long line seldom; a large buffer is advised before it is filled.
  line.text.reserve(std::min(std::max(capacity * 4, needed), longest));
  if (line.text.capacity() >= kLargeBuffer) {
    AdviseLargeBuffer(line.text.data() + line.text.size(), line.text.capacity() - line.text.size());
  }
}

void TextReader::ReadLine(TextLine& line) {
  line.text.clear();
  line.lone_crs.clear();
  line.end = LineEnd::kNone;
  for (;;) {
    if (begin_ == end_ && !FillBuffer()) return;
    const char* base = buffer_.data();
    // A Ctrl-Z is looked for only in the line's own bytes: the text never goes past it.
    const std::size_t lf = FindByte(base, begin_, end_, '\n');
    const std::size_t ctrl_z = FindByte(base, begin_, lf, kCtrlZ);
    if (ctrl_z < lf) {  // a Ctrl-Z ends the line and the text
      AppendDroppingLoneCrs(line, begin_, ctrl_z);
      begin_ = ctrl_z;
      return;
    }
    if (lf < end_) {
      const bool cr_lf = lf > begin_ && base[lf - 1] == '\r';
      AppendDroppingLoneCrs(line, begin_, cr_lf ? lf - 1 : lf);
      line.end = cr_lf ? LineEnd::kCrLf : LineEnd::kLf;
      begin_ = lf + 1;
      return;
    }
    // The line goes on in the next block. A CR at the end of this one stays in the buffer, since
    // an LF may follow it there.
    const std::size_t stop = base[end_ - 1] == '\r' ? end_ - 1 : end_;
    if (line.text.size() + (stop - begin_) > longest_line_) throw ELineTooLong();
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
  if (begin_ >= end_) return {};
  // The buffer's last LF stays where it is until the buffer is filled again: found once.
  if (!last_lf_known_) {
    const std::size_t last = FindLastByte(std::string_view(buffer_.data(), end_), '\n');
    last_lf_end_ = last == std::string_view::npos ? 0 : last + 1;
    last_lf_known_ = true;
  }
  if (last_lf_end_ <= begin_) return {};
  return std::string_view(buffer_.data() + begin_, last_lf_end_ - begin_);
}

void TextReader::SkipPeeked(std::size_t bytes) {
  assert(bytes <= end_ - begin_);
  assert(bytes == 0 || buffer_[begin_ + bytes - 1] == '\n');
  assert(std::memchr(buffer_.data() + begin_, kCtrlZ, bytes) == nullptr);
  begin_ += bytes;
}

void TextReader::CopyTail(ByteSink& out) {
  if (tail_offset_ < 0) return;
  do {
    out.Write(std::string_view(buffer_.data() + begin_, end_ - begin_));
    begin_ = end_;
  } while (FillBuffer());
}

bool TextReader::LoneCrAhead() {
  // The buffered bytes first, then the rest of the file in blocks of its own, each looked at with
  // the byte that follows it. The file's size at the open bounds the look: what another program
  // appends since is met by the line loop.
  std::string_view bytes(buffer_.data() + begin_, end_ - begin_);
  std::int64_t next = read_offset_;
  bool ended = eof_ || next >= file_size_;
  std::vector<char> block;
  for (;;) {
    const std::size_t ctrl_z = bytes.find(kCtrlZ);
    const bool text_ends = ctrl_z != std::string_view::npos || ended;
    const std::string_view text = bytes.substr(0, ctrl_z);
    if (HasLoneCr(text)) return true;
    const bool cr_last = !text.empty() && text.back() == '\r';
    // A CR that ends the text is lone; one that ends the bytes looked at waits for the next.
    if (text_ends) return cr_last;
    block.resize(std::max<std::size_t>(block_size_, 1) + 1);
    std::size_t kept = 0;
    if (cr_last) block[kept++] = '\r';
    const std::size_t got = file_->ReadAt(next, block.data() + kept, block.size() - kept);
    next += static_cast<std::int64_t>(got);
    ended = got == 0 || next >= file_size_;
    bytes = std::string_view(block.data(), kept + got);
  }
}

}  // namespace kestrawin
