// The identity of a file or folder: the same object, by whatever name or link it is reached,
// gives the same identity, and two objects that exist at the same time never share one.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrawin {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

}  // namespace kestrawin
