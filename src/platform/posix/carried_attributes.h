// What a file's replacement takes over from it on POSIX, read off the open file and set on the new
// one: the owner and group where the process may set them, every mode bit (set-user-id only where
// the owner was kept, set-group-id only where the group was, so that no copy runs with the rights
// of whoever made it), the access control list and the extended attributes a user may set
// (user.*, security.* but security.capability, which the system itself takes off a file that is
// written). What the file system cannot set (ENOSYS, EOPNOTSUPP, EPERM) is gone without; any
// other failure raises EInOutError. For the platform's own sources only.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrawin::posix {

class CarriedAttributes {
 public:
  // Read off the open file `fd`, whose mode, owner and group are given. Raises EInOutError when
  // the attributes cannot be listed or read (other than where the file system keeps none).
  static CarriedAttributes Of(int fd, mode_t mode, uid_t owner, gid_t group);

  // Sets them on the new file `fd`, whose status as made is `created`, but for the set-id bits,
  // which wait until its content is written (ApplySetIdBits); returns its whole mode. Raises
  // EInOutError.
  mode_t ApplyTo(int fd, const struct stat& created) const;

 private:
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  std::vector<std::pair<std::string, std::string>> extended_;  // name, value
};

// Sets the whole `mode`, set-id bits included, on `fd` once its content is written: a file never
// runs with them while it is partly written, and a write by a process without the right would
// take them off. Where the file system cannot, it goes without. Raises EInOutError on any other
// failure.
void ApplySetIdBits(int fd, mode_t mode);

}  // namespace kestrawin::posix
