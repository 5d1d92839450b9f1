// What the POSIX platform sources read off a struct stat, in the platform's own terms.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/posix/sys_calls.h"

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

// The file's birth, where the file system tells one, read off its open handle.
inline FileBirth BirthOf(int fd) {
  FileBirth birth;
  birth.has_generation = sys::FileGeneration(fd, birth.generation) == 0;
  if (sys::BirthTime(fd, birth.born_ns) != 0) birth.born_ns = 0;
  return birth;
}

}  // namespace kestrawin::posix
