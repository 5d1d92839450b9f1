/*
 * Passes an open handle from one object to another, so that a single InputFile closes it.
 */
#include "platform/input_file.h"

#include <utility>

namespace kestrawin {

// native_ already holds kClosed from its default initializer, so the assignment finds no handle to
// close.
InputFile::InputFile(InputFile&& other) noexcept {
  *this = std::move(other);
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (native_ != kClosed) CloseQuietly(native_);
    native_ = std::exchange(other.native_, kClosed);
    identity_ = other.identity_;
    stamp_ = other.stamp_;
    permissions_ = other.permissions_;
    owner_ = other.owner_;
    group_ = other.group_;
    accessed_ns_ = other.accessed_ns_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (native_ != kClosed) CloseQuietly(native_);
}

}  // namespace kestrawin
