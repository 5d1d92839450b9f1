// The INI file's input and output on POSIX (declared in ini_profile.h and profile_target.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "platform/ini_profile.h"
#include "platform/posix/sys_calls.h"
#include "platform/profile_target.h"

namespace kestrawin {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) sys::Close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a late write error shows up here).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return sys::Close(fd) == 0;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  return sys::Open(path, flags, mode);  // the seam makes an interrupted call again
}

bool ReadAll(int fd, std::string& bytes) {
  char buffer[16384];
  for (;;) {
    ssize_t got = sys::Read(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = sys::Write(fd, bytes.data(), bytes.size());
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The path that a chain of symbolic links at `path` ends in (the path itself when it is no link,
// also when nothing exists there yet); empty when the chain loops or a link cannot be read.
std::string FinalLinkTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (sys::LStat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    ssize_t length = sys::ReadLink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(length));
    path = target.starts_with('/') ? target : FolderPart(path) + target;
  }
  return {};
}

// What a rewrite must keep of the file it replaces.
struct ExistingFile {
  bool exists = false;
  std::string bytes;
  mode_t permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// Reads the file that a save will replace, opening it for writing as well: a file that cannot be
// written (read-only, immutable, on a read-only file system) fails here, before anything changes.
// A missing file is no failure; a file that is no regular file is.
bool ReadFileToReplace(const std::string& path, ExistingFile& file) {
  Descriptor fd(OpenRetrying(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT;
  struct stat status;
  if (sys::FStat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  file.exists = true;
  file.permissions = status.st_mode & 0777;
  file.owner = status.st_uid;
  file.group = status.st_gid;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  return ReadAll(fd.get(), file.bytes);
}

// The folders that a write made for its file, removed again (deepest first, and only while
// empty) unless the write went through.
class CreatedFolders {
 public:
  CreatedFolders() = default;
  CreatedFolders(const CreatedFolders&) = delete;
  CreatedFolders& operator=(const CreatedFolders&) = delete;
  ~CreatedFolders() {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
      sys::RmDir(folder->c_str());
  }

  // Makes every missing folder of `folder` (a path ending in "/"), from the top down, open to the
  // user only, as the XDG base directory rules ask of a configuration folder. False when one
  // cannot be made or a name on the way is no folder.
  bool Make(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
      const std::string part = folder.substr(0, slash);
      struct stat status;
      if (sys::Stat(part.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) return false;
        continue;
      }
      if (errno != ENOENT) return false;
      if (sys::MkDir(part.c_str(), 0700) == 0) {
        made_.push_back(part);
      } else if (errno != EEXIST) {
        return false;
      }
    }
    return true;
  }

  void Keep() { made_.clear(); }

 private:
  std::vector<std::string> made_;
};

bool RefusedByPermission(int error_number) {
  return error_number == EACCES || error_number == EPERM;
}

// Creates a new, empty temporary file in `folder`; its name goes to `temp_path`.
Descriptor CreateTemporaryFile(const std::string& folder, const std::string& name, mode_t mode,
                               std::string& temp_path) {
  static std::atomic<unsigned> serial{0};
  std::string stem = "." + name.substr(0, 100) + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = folder + stem + std::to_string(serial++) + ".tmp";
    int fd =
        OpenRetrying(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return Descriptor(fd);
  }
  return Descriptor(-1);
}

// Gives the temporary file the owner and permission bits of the file it replaces. The owner is
// kept where the system allows it; the permission bits always.
bool TakeOverAttributes(int fd, const ExistingFile& file) {
  if (file.owner != ::geteuid() || file.group != ::getegid()) {
    [[maybe_unused]] int ignored = sys::FChown(fd, file.owner, file.group);
  }
  return sys::FChmod(fd, file.permissions) == 0;
}

void SyncFolder(const std::string& folder) {
  Descriptor fd(
      OpenRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) sys::FSync(fd.get());
}

using profile_target::Replacement;

// Puts `bytes` in place of the file at `path` in one rename, or leaves everything as it was.
Replacement ReplaceFile(const std::string& path, std::string_view bytes, const ExistingFile& file) {
  const std::string folder = FolderPart(path);
  std::string temp_path;
  Descriptor fd = CreateTemporaryFile(folder, NamePart(path), file.exists ? 0600 : 0666, temp_path);
  if (!fd.valid()) {
    return RefusedByPermission(errno) ? Replacement::kFolderRefused : Replacement::kFailed;
  }
  bool written = (!file.exists || TakeOverAttributes(fd.get(), file)) &&
                 WriteAll(fd.get(), bytes) && sys::FSync(fd.get()) == 0;
  written = fd.Close() && written;
  if (!written || sys::Rename(temp_path.c_str(), path.c_str()) != 0) {
    // A folder whose sticky bit keeps another user's file from being replaced refuses the rename.
    const bool refused = written && RefusedByPermission(errno);
    sys::Unlink(temp_path.c_str());
    return refused ? Replacement::kFolderRefused : Replacement::kFailed;
  }
  SyncFolder(folder);
  return Replacement::kDone;
}

bool WriteAllAt(int fd, std::string_view bytes) {
  off_t offset = 0;
  while (!bytes.empty()) {
    ssize_t put = sys::PWrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
    offset += put;
  }
  return true;
}

bool SetContent(int fd, std::string_view bytes) {
  return WriteAllAt(fd, bytes) && sys::FTruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
         sys::FSync(fd) == 0;
}

// Writes `bytes` over the content of the file that `file` was read from.
bool OverwriteFileInPlace(const std::string& path, std::string_view bytes,
                          const ExistingFile& file) {
  Descriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // A file that another program has put under the name since the read is not ours to overwrite.
  struct stat status;
  if (sys::FStat(fd.get(), &status) != 0 || status.st_dev != file.device ||
      status.st_ino != file.inode) {
    return false;
  }
  if (SetContent(fd.get(), bytes)) return true;
  SetContent(fd.get(), file.bytes);
  return false;
}

}  // namespace

IniDocument LoadIniDocument(const std::string& path) {
  Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return IniDocument();
  struct stat status;
  if (sys::FStat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return IniDocument();
  std::string bytes;
  if (!ReadAll(fd.get(), bytes)) return IniDocument();
  return IniDocument(bytes);
}

namespace profile_target {
namespace {

class PosixTarget final : public TargetFile {
 public:
  PosixTarget(std::string path, std::string target)
      : path_(std::move(path)), target_(std::move(target)) {}

  bool Read() override { return ReadFileToReplace(target_, file_); }
  bool Exists() const override { return file_.exists; }
  const std::string& Bytes() const override { return file_.bytes; }
  // Folders are made only for the name itself: never for where a dangling link points.
  bool MakeMissingFolders() override {
    return target_ != path_ || created_.Make(FolderPart(target_));
  }
  void KeepFolders() override { created_.Keep(); }
  Replacement Replace(std::string_view bytes) override {
    return ReplaceFile(target_, bytes, file_);
  }
  bool OverwriteInPlace(std::string_view bytes) override {
    return OverwriteFileInPlace(target_, bytes, file_);
  }

 private:
  std::string path_;
  std::string target_;
  ExistingFile file_;
  CreatedFolders created_;
};

}  // namespace

std::unique_ptr<TargetFile> OpenTarget(const std::string& path) {
  std::string target = FinalLinkTarget(path);
  if (target.empty()) return nullptr;
  return std::make_unique<PosixTarget>(path, std::move(target));
}

}  // namespace profile_target

}  // namespace kestrawin
