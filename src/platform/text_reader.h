// Reads a text file line by line under the line model, in large blocks, never the whole file:
// memory is bounded by the longest line.
//
// The line model: LF and CR LF end a line; a CR not followed by LF belongs to no line (it is
// reported in TextLine::lone_crs); a Ctrl-Z (0x1A) ends the text, and the line it stands in ends
// before it; the last line may lack a line end; a line end at the very end of the text opens no
// further line; a line has no length limit. The text has ended when the file is used up or the
// next byte is a Ctrl-Z, so an empty file, or one that begins with Ctrl-Z, has no lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/input_file.h"
#include "platform/line.h"

namespace kestrawin {

class ByteSink;

// Raised by a reader whose lines are bounded (TextReader::LimitLineLength) at a longer line.
class ELineTooLong : public Exception {
 public:
  ELineTooLong() : Exception("Line too long") {}
};

class TextReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // A smaller block size is for tests of lines that cross block boundaries.
  explicit TextReader(std::size_t block_size = kBlockSize) : block_size_(block_size) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();  // closes quietly when still open

  // Reads `file`, which must stay open while it is read, from `offset` on, which must be the start
  // of a line (0, or just after an LF). A reader still open is closed first.
  void Open(const InputFile& file, std::int64_t offset = 0);
  // Opens the file at `path` (see InputFile::OpenPath) and reads it; the reader closes it. Raises
  // EInOutError.
  void Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }

  // From now on ReadLine raises ELineTooLong at a line longer than `longest` bytes, before it holds
  // much more of it than that, for a reader that must stay within a memory bound.
  void LimitLineLength(std::size_t longest) { longest_line_ = longest; }

  // Whether the text has ended. May read the next block; raises EInOutError when that fails.
  bool AtEnd();
  // Reads the next line (precondition: !AtEnd()). Raises EInOutError when a read fails. Reuses
  // line's storage.
  void ReadLine(TextLine& line);

  // Fast path for searches over many lines at once. PeekCompleteLines gives the buffered bytes
  // from the start of the next line up to and including the last LF in the buffer (empty when no
  // whole line is buffered); it reads nothing and looks at no byte of them, so that the caller's
  // own scan is the only one. The bytes are raw, CRs included, untouched by the line model, and
  // may run past a Ctrl-Z: up to the line that holds the first Ctrl-Z, which ends the text there,
  // they are exactly the next lines ReadLine would give, one per LF. SkipPeeked(n) then consumes
  // the first n of those bytes, which must end just after an LF and hold no Ctrl-Z; the caller
  // counts the lines it skipped. Reading goes on after them.
  std::string_view PeekCompleteLines();
  void SkipPeeked(std::size_t bytes);

  // After AtEnd() has said true: whether the text ended at a Ctrl-Z, and the file offset of that
  // Ctrl-Z. The tail is every byte from there to the end of the file.
  bool HasTail() const { return tail_offset_ >= 0; }
  std::int64_t TailOffset() const { return tail_offset_; }
  // Copies the tail, byte for byte, to out (nothing when there is no tail), block by block. The
  // reader is then at the end of the file, so a second call copies nothing. Raises EInOutError.
  void CopyTail(ByteSink& out);

  // Whether the rest of the file, as far as its size at the open, is in the buffer already.
  bool RestIsBuffered() const { return eof_ || read_offset_ >= file_size_; }
  // Whether a lone CR (one not followed by LF) stands anywhere in the text from the next unread
  // byte to the end of the text (as far as the file's size at the open); the reader's place stays
  // as it is. Reads nothing when the rest is buffered. Raises EInOutError.
  bool LoneCrAhead();

  // Stops reading. A file the reader opened itself is closed: raises EInOutError when that close
  // fails; the reader is closed all the same.
  void Close();

 private:
  void Start(const InputFile& file, std::int64_t offset);
  bool FillBuffer();  // false at the end of the file; keeps the unread bytes
  void ReserveForLongLine(TextLine& line) const;
  std::size_t NextCr(std::size_t from);
  void AppendDroppingLoneCrs(TextLine& line, std::size_t from, std::size_t to);

  std::size_t block_size_;
  std::size_t longest_line_ = static_cast<std::size_t>(-1);
  const InputFile* file_ = nullptr;
  InputFile own_file_;  // the file opened by path
  std::vector<char> buffer_;
  std::size_t begin_ = 0;           // next unread byte in buffer_
  std::size_t end_ = 0;             // one past the last valid byte in buffer_
  std::int64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  std::int64_t read_offset_ = 0;    // file offset of the next byte to read into the buffer
  bool eof_ = false;
  std::int64_t tail_offset_ = -1;
  std::int64_t file_size_ = 0;  // at the open
  // When cr_known_, for the lines from where it was found on: no CR before next_cr_, which is a
  // CR or end_. Found again once the lines have passed it.
  std::size_t next_cr_ = 0;
  bool cr_known_ = false;
  // When last_lf_known_: one past the buffer's last LF (0 when it holds none).
  std::size_t last_lf_end_ = 0;
  bool last_lf_known_ = false;
};

}  // namespace kestrawin
