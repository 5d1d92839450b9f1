// The identity of a file or folder: the same object, by whatever name or link it is reached,
// gives the same identity, and two objects that exist at the same time never share one. A number
// freed by a deletion may be given to a new object at once, though: what tells the two apart is
// the object's birth.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrawin {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a file is given when it is made and keeps whatever is written to it, and a later file
// that takes its identity does not share: the file system's generation number where it keeps one
// (ext4, xfs), else the time the file was made (0 where that is not known either).
struct FileBirth {
  bool has_generation = false;
  std::uint64_t generation = 0;
  std::int64_t born_ns = 0;
  friend bool operator==(const FileBirth&, const FileBirth&) = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

}  // namespace kestrawin
