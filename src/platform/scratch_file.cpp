/*
 * Hands a scratch file from one object to another, leaving the source closed and empty.
 */
#include "platform/scratch_file.h"

#include <utility>

namespace kestrawin {

// The members start closed, so the assignment's Clear finds no file.
ScratchFile::ScratchFile(ScratchFile&& other) noexcept {
  *this = std::move(other);
}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  if (this != &other) {
    Clear();
    native_ = std::exchange(other.native_, kClosed);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ScratchFile::~ScratchFile() {
  Clear();
}

}  // namespace kestrawin
