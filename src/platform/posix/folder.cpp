#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/file_ops.h"
#include "platform/hidden_name.h"
#include "platform/leftover_claim.h"
#include "platform/posix/carried_attributes.h"
#include "platform/posix/status.h"
#include "platform/posix/sys_calls.h"
#include "platform/put_back_case.h"
#include "platform/scope_exit.h"

namespace kestrawin {

namespace {

#ifdef O_PATH
// Walking up through ".." needs no right to read the folders on the way.
constexpr int kLookOnly = O_PATH;
#else
constexpr int kLookOnly = O_RDONLY;
#endif

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A descriptor that is closed when it goes out of scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) sys::Close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int Native(std::intptr_t native) {
  return static_cast<int>(native);
}

// A name as the system takes it; a NUL byte inside would cut it short, so it is refused.
bool ToName(std::string_view name, std::string& out) {
  if (name.find('\0') != std::string_view::npos) return false;
  out.assign(name);
  return true;
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat info;
  if (sys::FStat(fd, &info) != 0) return std::nullopt;
  return posix::IdentityOf(info);
}

// --- listing ---------------------------------------------------------------------------------

// What a mode's file type makes of an entry: a folder, a file, or something that is neither.
std::uint32_t KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return kAttrDirectory;
  if (S_ISREG(mode)) return kAttrArchive;
  return kAttrDevice;
}

// A link counts as what it leads to; a link that leads nowhere as a file (opening it then fails
// as for a missing file).
std::uint32_t KindBehindLink(int folder_fd, const char* name) {
  struct stat info;
  if (sys::FStatAt(folder_fd, name, &info, 0) != 0) return kAttrSymLink | kAttrArchive;
  return kAttrSymLink | KindOfMode(info.st_mode);
}

// The kind of entry from d_type; a stat only where the file system leaves that open.
std::uint32_t KindBits(int folder_fd, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return kAttrDirectory;
    case DT_REG:
      return kAttrArchive;
    case DT_LNK:
      return KindBehindLink(folder_fd, name);
    case DT_UNKNOWN:
      break;
    default:  // pipes, sockets, devices
      return kAttrDevice;
  }
  struct stat info;
  if (sys::FStatAt(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return kAttrArchive;
  if (S_ISLNK(info.st_mode)) return KindBehindLink(folder_fd, name);
  return KindOfMode(info.st_mode);
}

std::uint32_t AttributesOf(int folder_fd, const char* name, unsigned char type,
                           std::uint32_t wanted) {
  std::uint32_t attributes = KindBits(folder_fd, name, type);
  if (name[0] == '.') attributes |= kAttrHidden;
  if ((wanted & kAttrReadOnly) && !(attributes & kAttrDirectory) &&
      sys::FAccessAt(folder_fd, name, W_OK) != 0) {
    attributes |= kAttrReadOnly;
  }
  return attributes;
}

void NoteRefusal(FolderRefusal* refusal, int error_number) {
  if (refusal == nullptr) return;
  *refusal = error_number == EMFILE || error_number == ENFILE ? FolderRefusal::kNoHandles
                                                              : FolderRefusal::kOther;
}

// --- hidden files ----------------------------------------------------------------------------

// Creates the new file `name` in `folder_fd`, never replacing anything, with no more permission
// bits than `bits` allow whatever the umask, and takes its lock at once: a later run removes only
// the hidden files that no running program holds. -1 with errno EEXIST when the name is taken,
// or when another run's clean-up holds it (which then removes it).
int CreateHeld(int folder_fd, const std::string& name, mode_t bits, struct stat* status = nullptr) {
  const int fd = sys::OpenAt(folder_fd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits & 0777);
  if (fd < 0) return -1;
  if (sys::Flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    sys::Close(fd);
    errno = EEXIST;
    return -1;
  }
  // Where the file system has no locks, the file goes without. Held, it must still be the file
  // under the name: a clean-up that held it for an instant has removed the name.
  struct stat named, held;
  if (sys::FStat(fd, &held) != 0 ||
      sys::FStatAt(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    if (error != ENOENT) sys::UnlinkAt(folder_fd, name.c_str());
    sys::Close(fd);
    errno = error == ENOENT ? EEXIST : error;
    return -1;
  }
  if (posix::IdentityOf(named) != posix::IdentityOf(held)) {
    sys::Close(fd);
    errno = EEXIST;
    return -1;
  }
  if (status != nullptr) *status = held;
  return fd;
}

// A new file under a new hidden name (hidden_name.h), held, its name in `name`. A name that is
// taken means the next one. Raises EInOutError.
int CreateHidden(int folder_fd, mode_t bits, std::string& name, struct stat* status = nullptr) {
  for (int attempt = 0;; ++attempt) {
    name = NewHiddenName();
    const int fd = CreateHeld(folder_fd, name, bits, status);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt == 100) RaiseErrno(errno);
  }
}

bool IsLinkingRefused(int error_number) {
  // No hard links on this file system (or none to this file, which may be immutable): the
  // original is copied instead.
  return error_number == EPERM || error_number == EOPNOTSUPP || error_number == EMLINK ||
         error_number == ENOSYS;
}

bool IsExchangeRefused(int error_number) {
  // No exchange of two names on this file system (or kernel): the copy is renamed over the name.
  return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP ||
         error_number == EXDEV;
}

// What a later look at the file needs to know it again, read off its open handle.
SwappedInFile StatusOfSwappedIn(int fd) {
  SwappedInFile file;
  struct stat info;
  if (sys::FStat(fd, &info) != 0) return file;
  file.identity = posix::IdentityOf(info);
  file.stamp = posix::StampOf(info);
  file.birth = posix::BirthOf(fd);
  return file;
}

}  // namespace

// --- Folder ----------------------------------------------------------------------------------

Folder::Folder(Folder&& other) noexcept {
  *this = std::move(other);
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (native_ != kClosed) sys::Close(Native(native_));
    native_ = std::exchange(other.native_, kClosed);
    identity_ = other.identity_;
    unsynced_swaps_ = std::exchange(other.unsynced_swaps_, false);
  }
  return *this;
}

Folder::~Folder() {
  if (native_ != kClosed) sys::Close(Native(native_));
}

std::optional<Folder> Folder::Adopt(std::intptr_t native) {
  Descriptor fd(Native(native));
  if (!fd.valid()) return std::nullopt;
  struct stat info;
  if (sys::FStat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  Folder folder;
  folder.native_ = fd.release();
  folder.identity_ = posix::IdentityOf(info);
  return folder;
}

std::optional<Folder> Folder::OpenPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  if (path.size() < PATH_MAX) return Adopt(sys::Open(path.c_str(), kFolderFlags));
  // Too long for one call: one folder at a time, each relative to the one before.
  Descriptor at(sys::Open(path.front() == '/' ? "/" : ".", kFolderFlags));
  std::size_t begin = 0;
  while (at.valid() && begin < path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) {
      const std::string part = path.substr(begin, end - begin);
      at.Reset(sys::OpenAt(at.get(), part.c_str(), kFolderFlags));
    }
    begin = end + 1;
  }
  return Adopt(at.release());
}

Folder Folder::OpenPathOrRaise(const std::string& path) {
  errno = 0;
  std::optional<Folder> folder = OpenPath(path);
  if (!folder) RaiseErrno(errno != 0 ? errno : ENOTDIR);
  return std::move(*folder);
}

std::optional<std::vector<FolderEntry>> Folder::List(std::uint32_t wanted,
                                                     FolderRefusal* refusal) const {
  const int fd = Native(native_);
  std::vector<FolderEntry> entries;
#ifdef __linux__
  // From the folder's own handle, from its start, in large blocks: no further handle is opened.
  if (sys::LSeek(fd, 0, SEEK_SET) != 0) {
    NoteRefusal(refusal, errno);
    return std::nullopt;
  }
  alignas(struct dirent64) char block[32 * 1024];
  for (bool first = true;; first = false) {
    const ssize_t got = sys::GetDents64(fd, block, sizeof block);
    if (got < 0 && first) {
      NoteRefusal(refusal, errno);
      return std::nullopt;
    }
    if (got <= 0) break;  // the end, or a failure part-way: what was listed stands
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const struct dirent64*>(block + at);
      entries.push_back(
          FolderEntry{found->d_name, AttributesOf(fd, found->d_name, found->d_type, wanted)});
      at += found->d_reclen;
    }
  }
#else
  // A description of its own, so the listing starts at the beginning whatever listed it before.
  const int own = sys::OpenAt(fd, ".", kFolderFlags);
  if (own < 0) {
    NoteRefusal(refusal, errno);
    return std::nullopt;
  }
  DIR* dir = sys::FdOpenDir(own);
  if (dir == nullptr) {
    NoteRefusal(refusal, errno);
    sys::Close(own);
    return std::nullopt;
  }
  for (;;) {
    errno = 0;
    const dirent* found = sys::ReadDir(dir);
    if (found == nullptr) break;  // the end, or a failure part-way: what was listed stands
    entries.push_back(
        FolderEntry{found->d_name, AttributesOf(fd, found->d_name, found->d_type, wanted)});
  }
  sys::CloseDir(dir);
#endif
  return entries;
}

std::optional<Folder> Folder::OpenSubfolder(std::string_view name, FolderRefusal* refusal) const {
  std::string system_name;
  if (!ToName(name, system_name)) {
    NoteRefusal(refusal, EINVAL);
    return std::nullopt;
  }
  const int fd = sys::OpenAt(Native(native_), system_name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0) NoteRefusal(refusal, errno);
  std::optional<Folder> folder = Adopt(fd);
  if (!folder && fd >= 0) NoteRefusal(refusal, ENOTDIR);
  return folder;
}

InputFile Folder::OpenFile(std::string_view name) const {
  std::string system_name;
  if (!ToName(name, system_name)) throw EInOutError(kPathNotFound);
  // O_NONBLOCK so that a named pipe is never waited on; it does nothing to a regular file, the
  // only kind kept open. O_NOFOLLOW: a link that took the name since the listing fails (ELOOP).
  const int fd = sys::OpenAt(Native(native_), system_name.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) RaiseErrno(errno);
  return InputFile::Adopt(fd);
}

LinkEnd Folder::FollowLinkOrRaise(std::string_view name, std::string_view path) const {
  std::string current;
  if (!ToName(name, current)) throw EInOutError(kPathNotFound);
  Descriptor at(sys::Dup(Native(native_)));
  if (!at.valid()) RaiseErrno(errno);
  std::string shown(path);
  // As many links as the system itself follows in one path.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (sys::FStatAt(at.get(), current.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      RaiseErrno(errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      std::optional<Folder> holder = Adopt(at.release());
      if (!holder) RaiseErrno(errno);
      LinkEnd end;
      end.holder = std::move(*holder);
      end.name = current;
      end.kind = KindOfMode(info.st_mode);
      end.path = shown;
      return end;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t length = sys::ReadLinkAt(at.get(), current.c_str(), text.data(), text.size());
    if (length < 0) RaiseErrno(errno);
    if (static_cast<std::size_t>(length) >= text.size()) RaiseErrno(ENAMETOOLONG);
    if (length == 0) RaiseErrno(ENOENT);
    text.resize(static_cast<std::size_t>(length));
    shown = text.front() == '/' ? text : FolderPart(shown) + text;

    // Trailing delimiters name the same folder; "/" alone is the root.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const std::size_t slash = text.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!parent.empty()) {
      // The folder part is looked up as the system would look it up, links and all.
      const int base = parent.front() == '/' ? AT_FDCWD : at.get();
      at.Reset(sys::OpenAt(base, parent.c_str(), kFolderFlags));
      if (!at.valid()) RaiseErrno(errno);
    }
    if (last.empty() || last == "." || last == "..") {
      at.Reset(sys::OpenAt(at.get(), last.empty() ? "." : last.c_str(), kFolderFlags));
      if (!at.valid()) RaiseErrno(errno);
      std::optional<Folder> folder = Adopt(at.release());
      if (!folder) RaiseErrno(ENOTDIR);
      LinkEnd end;
      end.holder = std::move(*folder);
      end.kind = kAttrDirectory;
      end.path = shown;
      return end;
    }
    current = last;
  }
  RaiseErrno(ELOOP);
}

std::optional<EntryStatus> Folder::StatusOf(std::string_view name) const {
  std::string system_name;
  if (!ToName(name, system_name)) return std::nullopt;
  struct stat info;
  if (sys::FStatAt(Native(native_), system_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return EntryStatus{
      posix::IdentityOf(info), posix::StampOf(info),
      S_ISLNK(info.st_mode) ? std::uint32_t{kAttrSymLink} : KindOfMode(info.st_mode)};
}

bool Folder::LiesWithin(const Folder& outer) const {
  if (identity_ == outer.identity_) return true;
  Descriptor at(sys::OpenAt(Native(native_), ".", kLookOnly | O_DIRECTORY | O_CLOEXEC));
  FileIdentity here = identity_;
  while (at.valid()) {
    Descriptor parent(sys::OpenAt(at.get(), "..", kLookOnly | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return false;
    const std::optional<FileIdentity> above = IdentityOf(parent.get());
    if (!above) return false;
    if (*above == outer.identity_) return true;
    if (*above == here) return false;  // the root is its own parent
    here = *above;
    at = std::move(parent);
  }
  return false;
}

bool Folder::NameFits(std::string_view name) const {
  const long longest = sys::FPathConf(Native(native_), _PC_NAME_MAX);
  return name.size() <= static_cast<std::size_t>(longest > 0 ? longest : NAME_MAX);
}

AsideFile Folder::CreateAside(const InputFile& like) const {
  AsideFile copy;
  copy.folder_native_ = sys::Dup(Native(native_));
  if (copy.folder_native_ < 0) RaiseErrno(errno);
  struct stat created;
  const int fd = CreateHidden(Native(native_), like.permissions_, copy.name_, &created);
  copy.native_ = fd;
  const posix::CarriedAttributes carried = posix::CarriedAttributes::Of(
      Native(like.native_), like.permissions_, like.owner_, like.group_);
  copy.mode_ = carried.ApplyTo(fd, created);
  copy.identity_ = posix::IdentityOf(created);
  copy.buffer_.resize(AsideFile::kBufferSize);
  return copy;
}

// The swap of one file, step by step, relative to its folder, in an order whose every prefix
// keeps each content under its own name: while the file's name holds the original, the backup
// name holds the older backup (or nothing), and the older backup goes only once the name holds
// the new content.
//   1. With a backup: the original gets a further, hidden ".old" name (a hard link or, where the
//      file system makes none, a copy on the disk).
//   2. The copy takes the file's name: exchanged with it where the file system can, so that what
//      the name held is known afterwards, else renamed over it.
//   3. The original is looked at once more: if another program changed it since the test, it
//      goes back under its name and the copy goes.
//   4. With a backup: the hidden name takes the backup name.
// Each step that fails puts back what the steps before it changed. The original is held (a shared
// lock) throughout, so that a clean-up of another run never takes a hidden name of it as a
// leftover.
class Folder::Swap {
 public:
  Swap(int folder, std::string name, const InputFile& original, const FileStamp& tested)
      : folder_(folder), name_(std::move(name)), original_(original), tested_(tested) {
    // Where the lock cannot be had, the swap goes on without it.
    [[maybe_unused]] const int locked = sys::Flock(OriginalFd(), LOCK_SH | LOCK_NB);
  }
  ~Swap() {
    if (!kept_.empty()) sys::UnlinkAt(folder_, kept_.c_str());
    kept_fd_.Reset();
    sys::Flock(OriginalFd(), LOCK_UN);
  }
  Swap(const Swap&) = delete;
  Swap& operator=(const Swap&) = delete;

  // Whether `name` is still the very file `original`, not a link and not a file put there since.
  bool NameLeadsToOriginal(const std::string& name) const {
    struct stat info;
    return sys::FStatAt(folder_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISLNK(info.st_mode) && posix::IdentityOf(info) == original_.Identity();
  }

  // Raises EBackupFailed when the backup name cannot be taken: a folder stands there.
  void CheckBackupName(const std::string& backup) const {
    struct stat info;
    if (sys::FStatAt(folder_, backup.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
      throw EBackupFailed(kAccessDenied);
    }
  }

  // Step 1: the original under the hidden name `kept`. False when the name no longer leads to
  // the original. Raises EBackupFailed.
  bool KeepOriginal(const std::string& kept) {
    if (sys::LinkAt(folder_, name_.c_str(), folder_, kept.c_str()) == 0) {
      kept_ = kept;
      kept_is_link_ = true;
      return NameLeadsToOriginal(kept_);
    }
    const int error = errno;
    if (!IsLinkingRefused(error)) throw EBackupFailed(InOutCodeFromErrno(error));
    if (!NameLeadsToOriginal(name_)) return false;
    try {
      std::string name = kept;
      kept_fd_.Reset(CopyOfOriginal(name));
      kept_ = name;
    } catch (const EInOutError& failure) {
      throw EBackupFailed(failure.ErrorCode());
    }
    return true;
  }

  // Steps 2 and 3: the copy takes the file's name, and the original is looked at once more.
  // False, with the original back under its name and the copy gone, when another program changed
  // or replaced the file. Raises EInOutError, with nothing changed.
  bool TakeName(AsideFile& copy) {
    const std::string copy_name = copy.Name();
    if (sys::RenameAt2(folder_, copy_name.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      // What the name held now stands under the copy's name.
      if (!HoldsUnchangedOriginal(copy_name)) {
        ExchangeBack(copy, copy_name);
        return false;
      }
      copy.swapped_in_ = StatusOfSwappedIn(Native(copy.native_));
      copy.TakenIn();
      // The original's hidden name goes; a backup keeps it under its own.
      sys::UnlinkAt(folder_, copy_name.c_str());
      return true;
    }
    const int error = errno;
    if (error == ENOENT && !NameLeadsToOriginal(name_)) return false;  // gone meanwhile
    if (!IsExchangeRefused(error)) RaiseErrno(error);
    if (sys::RenameAt2(folder_, copy_name.c_str(), folder_, name_.c_str(), 0) != 0) {
      RaiseErrno(errno);
    }
    copy.swapped_in_ = StatusOfSwappedIn(Native(copy.native_));
    copy.TakenIn();
    if (OriginalUnchanged()) return true;
    PutBack();
    return false;
  }

  // After step 4: what the backup name holds, read off the file kept there (the copy of the
  // original where the file system makes no links).
  KnownFile BackupKept() const {
    const int fd = kept_fd_.valid() ? kept_fd_.get() : OriginalFd();
    KnownFile kept = StatusOfSwappedIn(fd);
    if (!kept_fd_.valid() && kept.identity != original_.Identity()) return KnownFile();
    return kept;
  }

  // Step 4: the kept original takes the backup name. Raises EBackupFailed, once the original is
  // back under the file's name.
  void PlaceBackup(const std::string& backup) {
    if (NameLeadsToOriginal(backup)) return;  // a further name of the original already
    if (sys::RenameAt2(folder_, kept_.c_str(), folder_, backup.c_str(), 0) == 0) {
      kept_.clear();
      return;
    }
    const int error = errno;
    if (sys::RenameAt2(folder_, kept_.c_str(), folder_, name_.c_str(), 0) != 0) RaiseErrno(errno);
    kept_.clear();
    throw EBackupFailed(InOutCodeFromErrno(error));
  }

 private:
  int OriginalFd() const { return Native(original_.native_); }

  // Whether the file under `name` is the original, unchanged since the test.
  bool HoldsUnchangedOriginal(const std::string& name) const {
    return NameLeadsToOriginal(name) && OriginalUnchanged();
  }

  // Whether the original's content is still what was tested (its size and last change; the
  // change time moves with every name the swap gives it).
  bool OriginalUnchanged() const {
    struct stat info;
    if (sys::FStat(OriginalFd(), &info) != 0) return false;
    const FileStamp now = posix::StampOf(info);
    return SameContent(now, tested_);
  }

  // After an exchange that found something else under the name: it goes back there, and the copy
  // to its hidden name, which the caller then removes. Should the exchange back fail, what the
  // name held takes it back by a rename over the copy; only if that fails too does it stay under
  // the hidden name, which is then no longer the run's to remove.
  void ExchangeBack(AsideFile& copy, const std::string& copy_name) {
    if (sys::RenameAt2(folder_, copy_name.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      return;
    }
    const int error = errno;
    copy.TakenIn();
    if (sys::RenameAt2(folder_, copy_name.c_str(), folder_, name_.c_str(), 0) != 0) {
      RaiseErrno(error);
    }
  }

  // After the copy took the name by a rename: the original, changed meanwhile by another
  // program, goes back under the name. Through its further name where it has one; else from its
  // open handle, as it is now, by way of a new hidden copy (which replaces a hidden copy kept for
  // the backup first, so that a crash leaves no older content there). Raises EInOutError.
  void PutBack() {
    if (kept_is_link_) {
      if (sys::RenameAt2(folder_, kept_.c_str(), folder_, name_.c_str(), 0) != 0) {
        RaiseErrno(errno);
      }
      kept_.clear();
      return;
    }
    std::string fresh;
    Descriptor fresh_fd(CopyOfOriginal(fresh));
    const std::string& via = kept_.empty() ? name_ : kept_;
    if (sys::RenameAt2(folder_, fresh.c_str(), folder_, via.c_str(), 0) != 0) {
      const int error = errno;
      sys::UnlinkAt(folder_, fresh.c_str());
      RaiseErrno(error);
    }
    if (kept_.empty()) return;
    kept_fd_ = std::move(fresh_fd);
    if (sys::RenameAt2(folder_, kept_.c_str(), folder_, name_.c_str(), 0) != 0) RaiseErrno(errno);
    kept_.clear();
  }

  // A new hidden file named `name` (a new name when it is empty), held, with the original's
  // content as its open handle reads now, its attributes and times, on the disk. Returns its
  // handle. Raises EInOutError, having removed it.
  int CopyOfOriginal(std::string& name) {
    struct stat now;
    if (sys::FStat(OriginalFd(), &now) != 0) RaiseErrno(errno);
    Descriptor fd;
    struct stat created;
    if (name.empty()) {
      fd.Reset(CreateHidden(folder_, now.st_mode, name, &created));
    } else {
      fd.Reset(CreateHeld(folder_, name, now.st_mode, &created));
      if (!fd.valid()) RaiseErrno(errno);
    }
    try {
      const posix::CarriedAttributes carried =
          posix::CarriedAttributes::Of(OriginalFd(), now.st_mode, now.st_uid, now.st_gid);
      const mode_t mode = carried.ApplyTo(fd.get(), created);
      std::vector<char> buffer(AsideFile::kBufferSize);
      for (std::int64_t at = 0;;) {
        const std::size_t got = original_.ReadAt(at, buffer.data(), buffer.size());
        if (got == 0) break;
        for (std::size_t done = 0; done < got;) {
          const ssize_t put = sys::Write(fd.get(), buffer.data() + done, got - done);
          if (put < 0) RaiseErrno(errno);
          if (put == 0) RaiseErrno(ENOSPC);
          done += static_cast<std::size_t>(put);
        }
        at += static_cast<std::int64_t>(got);
      }
      posix::ApplySetIdBits(fd.get(), mode);
      const struct timespec times[2] = {now.st_atim, now.st_mtim};
      if (sys::FUtimens(fd.get(), times) != 0 || sys::FDataSync(fd.get()) != 0) {
        RaiseErrno(errno);
      }
    } catch (...) {
      sys::UnlinkAt(folder_, name.c_str());
      throw;
    }
    return fd.release();
  }

  int folder_;
  std::string name_;
  const InputFile& original_;
  FileStamp tested_;
  std::string kept_;  // the hidden name, removed at the end while it is set
  bool kept_is_link_ = false;
  Descriptor kept_fd_;  // a copy's handle, held while it is kept
};

SwapOutcome Folder::SwapIn(AsideFile& copy, std::string_view name, InputFile& original,
                           std::optional<std::string_view> backup_name) {
  const ScopeExit drop_copy([&copy] { copy.Drop(); });
  std::string system_name;
  if (!ToName(name, system_name)) throw EInOutError(kPathNotFound);
  std::string backup;
  if (backup_name && !ToName(*backup_name, backup)) throw EBackupFailed(kPathNotFound);
  // Before any link is made: a link of our own changes the file's change time.
  const FileStamp tested = original.StampNow();
  if (tested != original.StampAtOpen()) return SwapOutcome::kFileChanged;

  Swap swap(Native(native_), system_name, original, tested);
  if (!swap.NameLeadsToOriginal(system_name)) return SwapOutcome::kFileChanged;
  if (backup_name) {
    swap.CheckBackupName(backup);
    if (!swap.KeepOriginal(KeptOriginalName(copy.Name(), system_name))) {
      return SwapOutcome::kFileChanged;
    }
  }
  if (!swap.TakeName(copy)) return SwapOutcome::kFileChanged;
  unsynced_swaps_ = true;
  if (backup_name) {
    swap.PlaceBackup(backup);
    copy.backup_kept_ = swap.BackupKept();
  }
  return SwapOutcome::kSwapped;
}

// The put-back of one file, step by step, relative to its folder, in an order whose every prefix
// keeps each content whole under a name: the file's name holds the run's content until it holds
// the original, and the backup name holds the original until then.
//  - Where the file system exchanges two names: the original gets a further, hidden ".new" name
//    (a hard link), which is exchanged with the file's name; the hidden name then holds what the
//    name held, which is looked at: another program's file, or the run's content changed since
//    the test, goes back under the name. Otherwise the hidden name goes, the run's content with
//    it, and then the backup name.
//  - Where it does not, but makes hard links: the run's content gets a further, hidden ".new"
//    name; the original takes the file's name from the backup name in one rename; the run's
//    content is looked at once more, and, changed since the test, goes back under the name while
//    the original takes the backup name again. Otherwise its hidden name goes.
//  - Where it makes no hard links: the original takes the file's name from the backup name in one
//    rename; a change made in the instant before it stays with the run's content, which goes.
// Each step that fails puts back what the steps before it changed. Both files are held (a shared
// lock) throughout, so that a clean-up of another run never takes a hidden name of them as a
// leftover.
class Folder::Restore {
 public:
  Restore(int folder, std::string name, std::string backup, const InputFile& named,
          const InputFile& kept)
      : folder_(folder),
        name_(std::move(name)),
        backup_(std::move(backup)),
        named_(named),
        kept_(kept) {
    // Where the locks cannot be had, the put-back goes on without them.
    [[maybe_unused]] const int named_locked = sys::Flock(Fd(named_), LOCK_SH | LOCK_NB);
    [[maybe_unused]] const int kept_locked = sys::Flock(Fd(kept_), LOCK_SH | LOCK_NB);
  }
  ~Restore() {
    if (!spare_.empty()) sys::UnlinkAt(folder_, spare_.c_str());
    sys::Flock(Fd(named_), LOCK_UN);
    sys::Flock(Fd(kept_), LOCK_UN);
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  PutBackOutcome Run() {
    tested_ = named_.StampNow();
    if (tested_ != named_.StampAtOpen() || !Leads(name_, named_)) {
      return PutBackOutcome::kFileChanged;
    }
    if (std::optional<PutBackOutcome> done = ByExchange()) return *done;
    if (links_) {
      if (std::optional<PutBackOutcome> done = ByLinkAndRename()) return *done;
    }
    return ByRename();
  }

  // Whether a name in the folder was changed.
  bool Changed() const { return changed_; }

 private:
  static int Fd(const InputFile& file) { return Native(file.native_); }

  // Whether `name` leads to the open `file`, not a link and not a file put there since. Raises
  // when the name cannot be looked at: a failure never passes for a change.
  bool Leads(const std::string& name, const InputFile& file) const {
    struct stat info;
    if (sys::FStatAt(folder_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return false;
      RaiseErrno(errno);
    }
    return !S_ISLNK(info.st_mode) && posix::IdentityOf(info) == file.Identity();
  }

  // Whether the run's content is still as it was at the test; empty when that cannot be told,
  // and then `failure_` says why.
  std::optional<bool> RunContentUnchanged() {
    struct stat info;
    if (sys::FStat(Fd(named_), &info) != 0) {
      failure_ = InOutCodeFromErrno(errno);
      return std::nullopt;
    }
    const FileStamp now = posix::StampOf(info);
    return SameContent(now, tested_);
  }

  // Whether the hidden name holds the run's content, unchanged since the test, after the
  // exchange; empty when that cannot be told, and then `failure_` says why.
  std::optional<bool> SpareHoldsRunContent() {
    try {
      if (!Leads(spare_, named_)) return false;
    } catch (const EInOutError& failure) {
      failure_ = failure.ErrorCode();
      return std::nullopt;
    }
    return RunContentUnchanged();
  }

  // A further, hidden name of what `name` holds; false where the file system makes none. Raises.
  bool LinkSpare(const std::string& name) {
    std::string spare = NewHiddenName();
    if (sys::LinkAt(folder_, name.c_str(), folder_, spare.c_str()) != 0) {
      const int error = errno;
      if (!IsLinkingRefused(error)) RaiseErrno(error);
      links_ = false;
      return false;
    }
    spare_ = std::move(spare);
    return true;
  }

  std::optional<PutBackOutcome> ByExchange() {
    if (!LinkSpare(backup_)) return std::nullopt;
    if (!Leads(spare_, kept_)) return PutBackOutcome::kBackupChanged;
    if (sys::RenameAt2(folder_, spare_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) != 0) {
      const int error = errno;
      if (!IsExchangeRefused(error)) RaiseErrno(error);
      sys::UnlinkAt(folder_, spare_.c_str());
      spare_.clear();
      return std::nullopt;
    }
    changed_ = true;
    // The name holds the original; the hidden name what the name held. Anything else, or what
    // cannot be told, goes back under the name.
    const std::optional<bool> holds = SpareHoldsRunContent();
    if (holds != true) {
      ExchangeBack();
      if (!holds) throw EInOutError(failure_);
      return PutBackOutcome::kFileChanged;
    }
    sys::UnlinkAt(folder_, spare_.c_str());  // failing, it stays as a ".new" for a clean-up
    spare_.clear();
    if (sys::UnlinkAt(folder_, backup_.c_str()) != 0) RaiseErrno(errno);
    return PutBackOutcome::kPutBack;
  }

  // What the name held goes back there, and the original to the hidden name, which then goes.
  // Should the exchange back fail, what the name held takes it back by a rename; only if that
  // fails too does it stay under the hidden name, which is then no longer the put-back's.
  void ExchangeBack() {
    if (sys::RenameAt2(folder_, spare_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      return;
    }
    const int error = errno;
    if (sys::RenameAt2(folder_, spare_.c_str(), folder_, name_.c_str(), 0) != 0) {
      spare_.clear();
      RaiseErrno(error);
    }
    spare_.clear();
  }

  std::optional<PutBackOutcome> ByLinkAndRename() {
    if (!LinkSpare(name_)) return std::nullopt;
    if (!Leads(spare_, named_)) return PutBackOutcome::kFileChanged;
    if (!Leads(backup_, kept_)) return PutBackOutcome::kBackupChanged;
    if (sys::RenameAt2(folder_, backup_.c_str(), folder_, name_.c_str(), 0) != 0) {
      RaiseErrno(errno);
    }
    changed_ = true;
    const std::optional<bool> unchanged = RunContentUnchanged();
    if (unchanged == true) return PutBackOutcome::kPutBack;  // its hidden name goes at the end
    // Written to in the instant of the swap, or that cannot be told: it goes back under the name,
    // and the original takes the backup name again. Should that fail, the hidden name is no longer
    // the put-back's.
    const std::string spare = std::exchange(spare_, std::string());
    if (sys::LinkAt(folder_, name_.c_str(), folder_, backup_.c_str()) != 0 ||
        sys::RenameAt2(folder_, spare.c_str(), folder_, name_.c_str(), 0) != 0) {
      RaiseErrno(errno);
    }
    if (!unchanged) throw EInOutError(failure_);
    return PutBackOutcome::kFileChanged;
  }

  PutBackOutcome ByRename() {
    if (!Leads(backup_, kept_)) return PutBackOutcome::kBackupChanged;
    if (sys::RenameAt2(folder_, backup_.c_str(), folder_, name_.c_str(), 0) != 0) {
      RaiseErrno(errno);
    }
    changed_ = true;
    return PutBackOutcome::kPutBack;
  }

  int folder_;
  std::string name_;
  std::string backup_;
  const InputFile& named_;  // the run's content, under the name
  const InputFile& kept_;   // the original, under the backup name
  FileStamp tested_;
  std::string spare_;  // a hidden name of the put-back's, removed at the end while it is set
  bool links_ = true;
  bool changed_ = false;
  int failure_ = 0;  // the code of a look that failed
};

PutBackOutcome Folder::PutBack(std::string_view name, std::string_view backup_name,
                               const KnownFile& written, const KnownFile& original) {
  std::string system_name, backup;
  if (!ToName(name, system_name) || !ToName(backup_name, backup)) {
    throw EInOutError(kPathNotFound);
  }
  const std::optional<InputFile> named = OpenIfThere(*this, system_name);
  const std::optional<InputFile> kept = OpenIfThere(*this, backup);
  const PutBackCase put_back_case = PutBackCaseOf(named, kept, written, original);
  if (const std::optional<PutBackOutcome> outcome = OutcomeWithoutChange(put_back_case)) {
    return *outcome;
  }
  if (put_back_case == PutBackCase::kDoneBackupNameLeft) {
    if (sys::UnlinkAt(Native(native_), backup.c_str()) != 0) RaiseErrno(errno);
    unsynced_swaps_ = true;
    return PutBackOutcome::kPutBack;
  }
  Restore restore(Native(native_), system_name, backup, *named, *kept);
  const ScopeExit note_change([this, &restore] {
    if (restore.Changed()) unsynced_swaps_ = true;
  });
  return restore.Run();
}

void Folder::Sync() {
  if (sys::FSyncFolder(Native(native_)) != 0) RaiseErrno(errno);
  unsynced_swaps_ = false;
}

// --- AsideFile, the system's part ------------------------------------------------------------

void AsideFile::WriteOut(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = sys::Write(Native(native_), data, size);
    if (written < 0) RaiseErrno(errno);
    // A write that takes nothing from a non-empty request has no room left.
    if (written == 0) RaiseErrno(ENOSPC);
    data += written;
    size -= static_cast<std::size_t>(written);
    written_ += written;
  }
}

void AsideFile::StartWriteBack() {
  // Only a hint to the system, so that the flush before the swap finds little left to write.
  sys::StartWriteBack(Native(native_), write_back_, written_ - write_back_);
  write_back_ = written_;
}

void AsideFile::Sync() {
  posix::ApplySetIdBits(Native(native_), mode_);
  if (sys::FDataSync(Native(native_)) != 0) RaiseErrno(errno);
}

void AsideFile::CloseQuietly() noexcept {
  if (native_ != kClosed) sys::Close(Native(std::exchange(native_, kClosed)));
}

void AsideFile::RemoveQuietly() noexcept {
  if (!name_.empty() && folder_native_ != kClosed) {
    sys::UnlinkAt(Native(folder_native_), name_.c_str());
  }
  TakenIn();
}

void AsideFile::TakenIn() noexcept {
  name_.clear();
  CloseQuietly();
  if (folder_native_ != kClosed) sys::Close(Native(std::exchange(folder_native_, kClosed)));
}

// --- LeftoverClaim, the system's part -------------------------------------------------------

std::optional<LeftoverClaim> LeftoverClaim::Take(const Folder& folder, const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  const int folder_fd = Native(folder.native_);
  // Open for writing where it may be, since an exclusive lock emulated by a network file system
  // (NFS) is a write lock, which a handle open for reading alone cannot take.
  constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  int fd = sys::OpenAt(folder_fd, name.c_str(), O_RDWR | kFlags);
  if (fd < 0 && errno == EACCES) fd = sys::OpenAt(folder_fd, name.c_str(), O_RDONLY | kFlags);
  if (fd < 0) return std::nullopt;
  LeftoverClaim claim;
  try {
    claim.file = InputFile::Adopt(fd);
  } catch (const EInOutError&) {
    return std::nullopt;  // no regular file (Adopt closes it)
  }
  // A running program holds its hidden files locked; where no lock can be had at all, nothing
  // tells that no program is at work on it.
  if (sys::Flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  struct stat named;
  if (sys::FStatAt(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      posix::IdentityOf(named) != claim.file.Identity()) {
    return std::nullopt;
  }
  claim.name = name;
  claim.folder = &folder;
  return claim;
}

LeftoverClaim::~LeftoverClaim() = default;  // the lock goes with the file's handle

bool LeftoverClaim::Remove() {
  return sys::UnlinkAt(Native(folder->native_), name.c_str()) == 0;
}

bool LeftoverClaim::RenameOver(const std::string& target) {
  const int folder_fd = Native(folder->native_);
  return target.find('\0') == std::string::npos &&
         sys::RenameAt2(folder_fd, name.c_str(), folder_fd, target.c_str(), 0) == 0;
}

}  // namespace kestrawin
