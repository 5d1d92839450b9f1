#include "platform/handle_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace kestrawin {

void MakeRoomForHandles(std::size_t count) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) return;
  const rlim_t highest = std::min<rlim_t>(limit.rlim_cur - 1, count > 0 ? count - 1 : 0);
  // A handle placed at the highest number makes the table that large; it is closed at once.
  const int probe = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (probe < 0) return;
  const int placed = fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (placed >= 0) close(placed);
  close(probe);
}

}  // namespace kestrawin
