#include "platform/aside_file.h"

#include <cstring>
#include <utility>

#include "platform/in_out_error.h"
#include "platform/input_file.h"

namespace kestrawin {

namespace {

// The program's codes for a handle that is not open and for a file that ended too soon.
constexpr int kNotOpen = 6;
constexpr int kEndedTooSoon = 100;

}  // namespace

AsideFile::AsideFile(AsideFile&& other) noexcept {
  *this = std::move(other);
}

AsideFile& AsideFile::operator=(AsideFile&& other) noexcept {
  if (this != &other) {
    Drop();
    native_ = std::exchange(other.native_, kClosed);
    folder_native_ = std::exchange(other.folder_native_, kClosed);
    name_ = std::exchange(other.name_, std::string());
    identity_ = other.identity_;
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
    written_ = std::exchange(other.written_, 0);
    write_back_ = std::exchange(other.write_back_, 0);
    mode_ = std::exchange(other.mode_, 0);
    finished_ = std::exchange(other.finished_, false);
    swapped_in_ = other.swapped_in_;
    backup_kept_ = other.backup_kept_;
  }
  return *this;
}

void AsideFile::Write(std::string_view bytes) {
  if (native_ == kClosed || finished_) throw EInOutError(kNotOpen);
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
  if (direct > 0) {
    WriteOut(bytes.data(), direct);
    StartWriteBack();
  }
  bytes.remove_prefix(direct);
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void AsideFile::Flush() {
  const std::size_t pending = std::exchange(used_, 0);
  if (pending == 0) return;
  WriteOut(buffer_.data(), pending);
  StartWriteBack();
}

void AsideFile::CopyFrom(const InputFile& file, std::int64_t from, std::int64_t to) {
  // Straight into the buffer, so the bytes are copied once on their way.
  std::int64_t at = from;
  while (to < 0 || at < to) {
    if (used_ == kBufferSize) Flush();
    std::size_t want = kBufferSize - used_;
    if (to >= 0 && static_cast<std::int64_t>(want) > to - at) {
      want = static_cast<std::size_t>(to - at);
    }
    const std::size_t got = file.ReadAt(at, buffer_.data() + used_, want);
    if (got == 0) {
      if (to >= 0) throw EInOutError(kEndedTooSoon);  // shorter than it was when it was read
      break;
    }
    used_ += got;
    at += static_cast<std::int64_t>(got);
  }
}

void AsideFile::Finish() {
  if (finished_) return;
  Flush();
  Sync();
  buffer_ = std::vector<char>();
  finished_ = true;
}

void AsideFile::Drop() noexcept {
  // The name goes while the file is still held, so that no other run ever finds it unheld.
  RemoveQuietly();
  CloseQuietly();
  buffer_ = std::vector<char>();
  used_ = 0;
}

}  // namespace kestrawin
