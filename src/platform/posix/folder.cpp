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
#include "platform/posix/status.h"
#include "platform/posix/sys_calls.h"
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

// --- hidden names ----------------------------------------------------------------------------

// ".kestrawin-<process>-<serial><suffix>": short whatever the file's name, unique within the
// process, and a dot name, which the walk passes over.
std::string HiddenName(const char* suffix) {
  static std::atomic<unsigned long> serial{0};
  return ".kestrawin-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + suffix;
}

// Creates a new file under a hidden name in `folder_fd`, with exactly the permission bits
// `bits` whatever the umask, so that it is never readable by more users than `bits` allow.
int CreateHidden(int folder_fd, const char* suffix, mode_t bits, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = HiddenName(suffix);
    const int fd = sys::OpenAt(folder_fd, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (fd >= 0) {
      if (sys::FChmod(fd, bits) == 0) return fd;
      const int error = errno;
      sys::Close(fd);
      sys::UnlinkAt(folder_fd, name.c_str());
      RaiseErrno(error);
    }
    // A name left by a killed run of a process with the same number: take the next one.
    if (errno != EEXIST || attempt == 100) RaiseErrno(errno);
  }
}

// Gives the new file the owner of the one it replaces, where the process may (as root), so that
// a file rewritten by an administrator still belongs to its user. Failures leave the process's own
// ownership, as any newly created file would have.
void CarryOwnership(int fd, std::uint32_t owner, std::uint32_t group) {
  if (::geteuid() != 0) return;
  [[maybe_unused]] const int ignored = sys::FChown(fd, owner, group);
}

bool IsLinkingRefused(int error_number) {
  // No hard links on this file system (or none to this file, which may be immutable): the
  // original is copied instead.
  return error_number == EPERM || error_number == EOPNOTSUPP || error_number == EMLINK ||
         error_number == ENOSYS;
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
  const int fd = CreateHidden(Native(native_), ".new", like.permissions_, copy.name_);
  copy.native_ = fd;
  CarryOwnership(fd, like.owner_, like.group_);
  const std::optional<FileIdentity> identity = IdentityOf(fd);
  if (!identity) RaiseErrno(errno);
  copy.identity_ = *identity;
  copy.buffer_.resize(AsideFile::kBufferSize);
  return copy;
}

namespace {

// What a copy of the original keeps of it.
struct OriginalAttributes {
  std::uint32_t permissions = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::int64_t accessed_ns = 0;
  std::int64_t modified_ns = 0;
};

struct timespec ToTimespec(std::int64_t ns) {
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The swap of one file, step by step, relative to its folder; every step that fails puts back
// what the steps before it changed.
class Swap {
 public:
  Swap(int folder, std::string name, const InputFile& original)
      : folder_(folder), name_(std::move(name)), original_(original) {}
  ~Swap() {
    if (!kept_.empty()) sys::UnlinkAt(folder_, kept_.c_str());
  }

  // Whether `name` is still the very file `original`, not a link and not a file put there since.
  bool NameLeadsToOriginal(const std::string& name) const {
    struct stat info;
    return sys::FStatAt(folder_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISLNK(info.st_mode) && posix::IdentityOf(info) == original_.Identity();
  }

  // The original under a hidden name of its own, as a further name of the file or, where the file
  // system makes none, as a copy that keeps its bits and times. False when the name no longer
  // leads to the original.
  bool KeepOriginal(const OriginalAttributes& attributes) {
    kept_ = HiddenName(".old");
    if (sys::LinkAt(folder_, name_.c_str(), folder_, kept_.c_str()) == 0) {
      return NameLeadsToOriginal(kept_);
    }
    const int error = errno;
    kept_.clear();
    if (!IsLinkingRefused(error)) throw EBackupFailed(InOutCodeFromErrno(error));
    if (!NameLeadsToOriginal(name_)) return false;
    try {
      CopyOriginal(attributes);
    } catch (const EInOutError& failure) {
      throw EBackupFailed(failure.ErrorCode());
    }
    return true;
  }

  // The backup name takes the kept original. An older file there moves to the hidden name in the
  // same step, to go only once the file has its new content.
  void PlaceBackup(const std::string& backup) {
    backup_ = backup;
    if (sys::RenameAt2(folder_, kept_.c_str(), folder_, backup.c_str(), RENAME_EXCHANGE) == 0) {
      placed_ = Placed::kExchanged;
      struct stat info;
      if (sys::FStatAt(folder_, kept_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(info.st_mode)) {
        // A folder stood at the backup name: it goes back, and the backup cannot be made.
        ExchangeBack();
        placed_ = Placed::kNot;
        throw EBackupFailed(kAccessDenied);
      }
      return;
    }
    int error = errno;
    if (error == ENOENT) {  // no older backup
      if (sys::RenameAt2(folder_, kept_.c_str(), folder_, backup.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = Placed::kNew;
        kept_.clear();
        return;
      }
      error = errno;
    }
    if (error == EINVAL) {
      // No exchange here: the older backup is replaced at once.
      if (sys::RenameAt2(folder_, kept_.c_str(), folder_, backup.c_str(), 0) == 0) {
        placed_ = Placed::kReplaced;
        return;  // the hidden name stays when both names were of the same file
      }
      error = errno;
    }
    throw EBackupFailed(InOutCodeFromErrno(error));
  }

  // The new copy takes the name; raises, with the backup put back as it was, when it cannot.
  void TakeName(AsideFile& copy) {
    if (sys::RenameAt2(folder_, copy.Name().c_str(), folder_, name_.c_str(), 0) == 0) return;
    const int error = errno;
    switch (placed_) {
      case Placed::kExchanged:  // the older backup back to its name
        ExchangeBack();
        break;
      case Placed::kNew:  // no backup was there before
        sys::UnlinkAt(folder_, backup_.c_str());
        break;
      case Placed::kReplaced:  // the older one is gone already; the backup holds the original
      case Placed::kNot:
        break;
    }
    RaiseErrno(error);
  }

 private:
  enum class Placed { kNot, kExchanged, kNew, kReplaced };

  // Puts the older backup back under its name. Should that fail, it stays under the hidden name
  // rather than go: what stands there is no longer the run's to remove.
  void ExchangeBack() {
    if (sys::RenameAt2(folder_, kept_.c_str(), folder_, backup_.c_str(), RENAME_EXCHANGE) != 0) {
      kept_.clear();
    }
  }

  void CopyOriginal(const OriginalAttributes& attributes) {
    Descriptor fd(CreateHidden(folder_, ".old", attributes.permissions, kept_));
    CarryOwnership(fd.get(), attributes.owner, attributes.group);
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
    const struct timespec times[2] = {ToTimespec(attributes.accessed_ns),
                                      ToTimespec(attributes.modified_ns)};
    if (sys::FUtimens(fd.get(), times) != 0 || sys::FDataSync(fd.get()) != 0) RaiseErrno(errno);
    if (sys::Close(fd.release()) != 0) RaiseErrno(errno);
  }

  int folder_;
  std::string name_;
  const InputFile& original_;
  std::string kept_;  // the hidden name, removed at the end while it is set
  std::string backup_;
  Placed placed_ = Placed::kNot;
};

}  // namespace

SwapOutcome Folder::SwapIn(AsideFile& copy, std::string_view name, InputFile& original,
                           std::optional<std::string_view> backup_name) {
  const ScopeExit drop_copy([&copy] { copy.Drop(); });
  std::string system_name;
  if (!ToName(name, system_name)) throw EInOutError(kPathNotFound);
  // Before any link is made: a link of our own changes the file's change time.
  if (original.StampNow() != original.StampAtOpen()) return SwapOutcome::kFileChanged;

  Swap swap(Native(native_), system_name, original);
  if (!backup_name) {
    if (!swap.NameLeadsToOriginal(system_name)) return SwapOutcome::kFileChanged;
  } else {
    std::string backup;
    if (!ToName(*backup_name, backup)) throw EBackupFailed(kPathNotFound);
    const OriginalAttributes attributes{original.permissions_, original.owner_, original.group_,
                                        original.accessed_ns_, original.stamp_.modified_ns};
    if (!swap.KeepOriginal(attributes)) {
      return SwapOutcome::kFileChanged;
    }
    swap.PlaceBackup(backup);
  }
  swap.TakeName(copy);
  copy.TakenIn();
  unsynced_swaps_ = true;
  return SwapOutcome::kSwapped;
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

void AsideFile::SyncAndClose() {
  if (sys::FDataSync(Native(native_)) != 0) RaiseErrno(errno);
  const int fd = Native(std::exchange(native_, kClosed));
  if (sys::Close(fd) != 0) RaiseErrno(errno);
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
  if (folder_native_ != kClosed) sys::Close(Native(std::exchange(folder_native_, kClosed)));
}

}  // namespace kestrawin
