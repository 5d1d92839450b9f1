// Files for the settings tests: a fresh folder per test (removed afterwards, whatever protection
// a test left on it), whole-file reads and writes, and a way to make a file or folder refuse
// writes even when the tests run as root.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/path_delimiter.h"
#include "support/new_folder.h"

namespace kestrawin::testing {

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

#ifndef _WIN32
// Sets or clears the immutable attribute; false when the file system or the user cannot.
inline bool SetImmutable(const std::string& path, bool immutable) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

#endif

// Makes the file `path` refuse writes, or take them again, in this system's plainest way: on
// Windows its read-only attribute; on POSIX its permission bits, or for root, whom they do not
// stop, the immutable attribute. False when this user or file system cannot.
inline bool SetWritesRefused(const std::string& path, bool refused) {
  namespace fs = std::filesystem;
  std::error_code error;
#ifndef _WIN32
  if (::geteuid() == 0) return SetImmutable(path, refused);
#endif
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  refused ? fs::perm_options::remove : fs::perm_options::add, error);
  return !error;
}

class TempFolder {
 public:
  TempFolder() : path_(NewTemporaryFolder("kestrawin-").string()) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_symlink()) continue;
#ifndef _WIN32
      SetImmutable(it->path().string(), false);
#endif
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
#ifndef _WIN32
    SetImmutable(path_, false);
#endif
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const {
    return path_;
  }
  std::string File(const std::string& name) const {
    return path_ + PathDelimiter() + name;
  }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

#ifndef _WIN32
// Runs `attempt` in a child process as user 65534 and gives what it returned (or a note of how
// the child failed); nothing when the child cannot become that user.
inline std::optional<std::string> RunAsNobody(const std::function<std::string()>& attempt) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(2);
    }
    std::string result = attempt();
    bool sent =
        ::write(pipe_ends[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipe_ends[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return std::nullopt;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child process failed, status " + std::to_string(status);
  }
  return result;
}

// Runs `attempt` while `target` (a file, or the folder itself) refuses writes by its permission
// bits, and gives what it returned. Root is not stopped by permission bits: the attempt then runs
// as user 65534 in a child process, or, where that is not allowed, while `target` carries the
// immutable attribute. On Windows a file carries the read-only attribute meanwhile. Nothing when
// this system offers no way to protect it.
#endif

inline std::optional<std::string> WithWriteProtection(const TempFolder& folder,
                                                      const std::string& target,
                                                      const std::function<std::string()>& attempt) {
  namespace fs = std::filesystem;
  const bool is_folder = fs::is_directory(target);
#ifdef _WIN32
  // The read-only attribute; a folder's does not stop writes into it.
  (void)folder;
  if (is_folder) return std::nullopt;
  fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::optional<std::string> result = attempt();
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  return result;
#else
  const fs::perms writable = is_folder ? fs::perms(0755) : fs::perms(0644);
  fs::permissions(target, is_folder ? fs::perms(0555) : fs::perms(0444));
  std::optional<std::string> result;
  if (::geteuid() != 0) {
    result = attempt();
  } else {
    if (!is_folder) fs::permissions(folder.path(), fs::perms(0777));
    result = RunAsNobody(attempt);
    if (!is_folder) fs::permissions(folder.path(), fs::perms(0700));
    if (!result && SetImmutable(target, true)) {
      result = attempt();
      SetImmutable(target, false);
    }
  }
  fs::permissions(target, writable);
  return result;
#endif
}

}  // namespace kestrawin::testing
