// An unnamed temporary file for bytes that a run holds back and that do not fit in memory. It
// never has a name in any folder the user sees (where the system cannot make an unnamed file,
// its name is removed the moment it is made; on Windows, which removes no name that is open, a
// hidden name in the user's temporary folder lasts until it is closed), and the system frees it
// when it is closed or the process ends, however it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrawin {

class ScratchFile {
 public:
  ScratchFile() = default;  // made at the first Append
  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // Adds the bytes at the end. Raises EInOutError (112 for a full disk).
  void Append(std::string_view bytes);
  std::int64_t Size() const { return size_; }
  // Reads up to `size` bytes from `offset`; fewer only at the end. Raises EInOutError.
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) const;
  // Holds nothing any more; the file itself goes.
  void Clear() noexcept;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t native_ = kClosed;
  std::int64_t size_ = 0;
};

}  // namespace kestrawin
