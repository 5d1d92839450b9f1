#include "platform/handle_room.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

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

namespace {

void RaiseLimitOnce() {
  static std::once_flag raised;
  std::call_once(raised, [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // Refused where the hard limit lies above what the system allows at all: the soft one stays.
    [[maybe_unused]] const int ignored = setrlimit(RLIMIT_NOFILE, &limit);
  });
}

// The handles the process holds now: the entries of /proc/self/fd where the system has it (less
// the one that lists them), else every number below `limit` that is open.
std::size_t HandlesOpen(rlim_t limit) {
  if (DIR* dir = opendir("/proc/self/fd")) {
    std::size_t entries = 0;
    while (const dirent* found = readdir(dir)) {
      if (found->d_name[0] != '.') ++entries;
    }
    closedir(dir);
    return entries > 0 ? entries - 1 : 0;
  }
  std::size_t open = 0;
  const int highest = static_cast<int>(std::min<rlim_t>(limit, 1 << 16));
  for (int fd = 0; fd < highest; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++open;
  }
  return open;
}

}  // namespace

std::size_t HandlesLeft() {
  RaiseLimitOnce();
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(1) << 20;
  const std::size_t open = HandlesOpen(limit.rlim_cur);
  return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

}  // namespace kestrawin
