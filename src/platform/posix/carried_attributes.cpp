#include "platform/posix/carried_attributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/in_out_error.h"
#include "platform/posix/sys_calls.h"

namespace kestrawin::posix {

namespace {

// The file system, or the system's rules for this process, cannot set this here: the new file
// goes without it, as `cp -p` and `sed -i` go on.
bool CannotBeSetHere(int error_number) {
  return error_number == ENOSYS || error_number == EOPNOTSUPP || error_number == ENOTSUP ||
         error_number == EPERM;
}

// The extended attributes that pass to a replacement: the access control list and what a user
// may set. The system drops security.capability itself when a file is written, and a copy made
// by another user must not gain it.
bool IsCarried(std::string_view name) {
  if (name == "system.posix_acl_access") return true;
  if (name.starts_with("user.")) return true;
  return name.starts_with("security.") && name != "security.capability";
}

// Reads what `read(buffer, size)` gives, growing the buffer while the answer grows meanwhile
// (ERANGE). Empty with errno set when it fails.
template <typename Read>
std::optional<std::string> ReadGrowing(Read read) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    if (size == 0) return buffer;
    const ssize_t got = read(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  errno = ERANGE;
  return std::nullopt;
}

}  // namespace

CarriedAttributes CarriedAttributes::Of(int fd, mode_t mode, uid_t owner, gid_t group) {
  CarriedAttributes carried;
  carried.mode_ = mode & 07777;
  carried.owner_ = owner;
  carried.group_ = group;
  const std::optional<std::string> names =
      ReadGrowing([fd](char* list, std::size_t size) { return sys::FListXattr(fd, list, size); });
  if (!names) {
    if (CannotBeSetHere(errno)) return carried;  // no extended attributes on this file system
    RaiseErrno(errno);
  }
  for (std::size_t at = 0; at < names->size();) {
    const std::string name = names->c_str() + at;
    at += name.size() + 1;
    if (!IsCarried(name)) continue;
    const std::optional<std::string> value =
        ReadGrowing([fd, &name](char* bytes, std::size_t size) {
          return sys::FGetXattr(fd, name.c_str(), bytes, size);
        });
    if (!value) {
      // Gone meanwhile, or not for this process to read: nothing to carry over.
      if (errno == ENODATA || errno == EACCES || CannotBeSetHere(errno)) continue;
      RaiseErrno(errno);
    }
    carried.extended_.emplace_back(name, *value);
  }
  return carried;
}

mode_t CarriedAttributes::ApplyTo(int fd, const struct stat& created) const {
  struct stat now = created;
  // Only a process that may give files away sets the owner; any process may set a group it
  // belongs to.
  const uid_t owner = ::geteuid() == 0 ? owner_ : static_cast<uid_t>(-1);
  const bool owner_differs = owner != static_cast<uid_t>(-1) && owner != now.st_uid;
  if (owner_differs || group_ != now.st_gid) {
    if (sys::FChown(fd, owner, group_) != 0) {
      if (!CannotBeSetHere(errno) && errno != EINVAL) RaiseErrno(errno);
      if (owner_differs && sys::FChown(fd, static_cast<uid_t>(-1), group_) != 0 &&
          !CannotBeSetHere(errno) && errno != EINVAL) {
        RaiseErrno(errno);
      }
    }
    if (sys::FStat(fd, &now) != 0) RaiseErrno(errno);
  }
  mode_t mode = mode_;
  if (now.st_uid != owner_) mode &= ~S_ISUID;
  if (now.st_gid != group_) mode &= ~S_ISGID;
  if (sys::FChmod(fd, mode & ~(S_ISUID | S_ISGID)) != 0 && !CannotBeSetHere(errno)) {
    RaiseErrno(errno);
  }
  // After the mode: the access control list sets the group bits to its mask, as the file had.
  for (const auto& [name, value] : extended_) {
    if (sys::FSetXattr(fd, name.c_str(), value.data(), value.size()) != 0 &&
        !CannotBeSetHere(errno) && errno != EACCES) {
      RaiseErrno(errno);
    }
  }
  return mode;
}

void ApplySetIdBits(int fd, mode_t mode) {
  if (!(mode & (S_ISUID | S_ISGID))) return;
  if (sys::FChmod(fd, mode) != 0 && !CannotBeSetHere(errno)) RaiseErrno(errno);
}

}  // namespace kestrawin::posix
