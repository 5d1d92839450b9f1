// What the POSIX platform sources read off a struct stat, in the platform's own terms.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/file_identity.h"
#include "platform/input_file.h"

namespace kestrawin::posix {

inline std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

inline FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

inline FileStamp StampOf(const struct stat& info) {
  return FileStamp{static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim),
                   Nanoseconds(info.st_ctim), static_cast<std::int64_t>(info.st_nlink)};
}

}  // namespace kestrawin::posix
