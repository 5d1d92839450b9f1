// Writes a text file through a large buffer. Every failure, at a write or at the close that
// writes out the buffer, raises EInOutError (112 for a full disk).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/line.h"

namespace kestrawin {

class TextWriter {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  // Closes quietly, without raising, when still open. What is still buffered is dropped: a writer
  // that was not closed by Close is one whose output a failure has abandoned.
  ~TextWriter();

  // Creates the file for writing; a file of that name is emptied. A new file gets mode 0666 less
  // the umask; with `mode` >= 0 the file gets exactly those permission bits (the 0777 part: set-id
  // and sticky bits are never set), whatever the umask. Raises EInOutError; when setting the bits
  // fails, a file that was there keeps its content. A writer still open is closed first.
  void Create(const std::string& path, int mode = -1);
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Raises EInOutError when writing out a full buffer fails; the bytes that were buffered are then
  // dropped, never written twice.
  void Write(std::string_view bytes);
  void WriteLine(std::string_view text, LineEnd end) {
    Write(text);
    Write(LineEndBytes(end));
  }
  // Writes the buffer out and closes. Raises EInOutError; the writer is closed all the same.
  void Close();

 private:
  void Flush();

  int fd_ = -1;
  std::vector<char> buffer_;  // kBufferSize bytes while open
  std::size_t used_ = 0;      // bytes of buffer_ not yet written out
};

}  // namespace kestrawin
