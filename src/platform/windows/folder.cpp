// The folder layer on Windows. A Folder holds a handle of its folder, which keeps the folder from
// being removed or renamed while it is open, and its full path in the "\\?\" form, to which the
// names of its entries are joined: Windows has no call that opens a name relative to a handle, so
// "relative to the folder" means relative to that path, whose length the "\\?\" form leaves
// unlimited up to the system's 32,767 units.
#include "platform/folder.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/code_page.h"

#include "platform/file_ops.h"
#include "platform/windows/file_status.h"
#include "platform/windows/last_error.h"
#include "platform/windows/native_path.h"
#include "platform/windows/sys_calls.h"
#include "platform/windows/wide_text.h"

namespace kestrawin {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT;

// What Folder::native_ points to.
struct OpenFolder {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;  // SystemPath form
  ~OpenFolder() {
    if (handle != INVALID_HANDLE_VALUE) win::CloseHandle(handle);
  }
};

OpenFolder& Of(std::intptr_t native) {
  return *reinterpret_cast<OpenFolder*>(native);
}

HANDLE Handle(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

// A handle that is closed when it goes out of scope, unless released.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (valid()) win::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

HANDLE OpenFolderHandle(const std::wstring& path, DWORD flags) {
  return win::CreateFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING, kFolderFlags | flags);
}

std::string Narrowed(const std::wstring& wide) {
  return NarrowText(wide);
}

// A name from a listing in the program's code page. A character the code page cannot hold comes
// out as "?", so that such a name stays visible (opening it then fails with the system's code).
std::string ListedName(const wchar_t* name) {
  const std::wstring_view wide(name);
  return CodePage::System().FromUtf16(std::u16string(wide.begin(), wide.end()));
}

std::uint32_t AttributesOf(const WIN32_FIND_DATAW& found, std::uint32_t wanted) {
  const DWORD system = found.dwFileAttributes;
  std::uint32_t attributes =
      system & (kAttrReadOnly | kAttrHidden | kAttrSysFile | kAttrDirectory | kAttrArchive);
  if (!(wanted & kAttrReadOnly)) attributes &= ~kAttrReadOnly;
  if (!(attributes & kAttrDirectory)) attributes |= kAttrArchive;
  // FindExInfoBasic gives the reparse tag in dwReserved0.
  if ((system & FILE_ATTRIBUTE_REPARSE_POINT) && win::IsLinkTag(found.dwReserved0)) {
    attributes |= kAttrSymLink;
  }
  return attributes;
}

// --- hidden names ----------------------------------------------------------------------------

std::string HiddenName(const char* suffix) {
  static std::atomic<unsigned long> serial{0};
  return ".kestrawin-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) +
         suffix;
}

// Creates a new file under a hidden name in `folder`, writable by its handle; its path goes to
// `path`, its name to `name`.
HANDLE CreateHidden(const std::wstring& folder, const char* suffix, std::string& name,
                    std::wstring& path) {
  for (int attempt = 0;; ++attempt) {
    name = HiddenName(suffix);
    path = JoinedPath(folder, name);
    const HANDLE handle =
        win::CreateFile(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                        kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    // A name left by a killed run of a process with the same number: take the next one.
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
      throw EInOutError(InOutCodeFromLastError(error));
    }
  }
}

// Gives an open file the attributes `attributes` (and, where `ns` are not 0, the times); raises.
void SetAttributesAndTimes(HANDLE handle, DWORD attributes, std::int64_t accessed_ns,
                           std::int64_t modified_ns) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  basic.LastAccessTime.QuadPart = win::FileTimeOf(accessed_ns);
  basic.LastWriteTime.QuadPart = win::FileTimeOf(modified_ns);
  if (!win::SetBasicInformation(handle, basic)) RaiseLastError();
}

bool IsLinkingRefused(DWORD error) {
  // No hard links on this file system (FAT, exFAT, many network shares) or none to this file:
  // the original is copied instead.
  return error == ERROR_ACCESS_DENIED || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_TOO_MANY_LINKS ||
         error == ERROR_NOT_SAME_DEVICE;
}

// Renames `from` over `to`, replacing it. Windows refuses to replace a read-only file, so a
// read-only `to` loses the attribute for the rename, and gets it back when the rename fails.
bool RenameReplacing(const std::wstring& from, const std::wstring& to) {
  if (win::MoveFile(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = error == ERROR_ACCESS_DENIED ? win::Attributes(to) : 0;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      !win::SetAttributes(to, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    SetLastError(error);
    return false;
  }
  if (win::MoveFile(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD second = GetLastError();
  win::SetAttributes(to, attributes);
  SetLastError(second);
  return false;
}

// Removes a file, quietly; a read-only one loses the attribute first.
void RemoveQuietlyAt(const std::wstring& path) {
  if (win::DeleteFile(path) || GetLastError() != ERROR_ACCESS_DENIED) return;
  const DWORD attributes = win::Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      win::SetAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    win::DeleteFile(path);
  }
}

// --- links -----------------------------------------------------------------------------------

// The reparse data of a symbolic link or a junction, as the system lays it out.
struct ReparseHeader {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};
constexpr DWORD kSymbolicLinkTag = 0xA000000C;
constexpr DWORD kMountPointTag = 0xA0000003;
constexpr DWORD kRelativeLink = 1;

// The link's text and whether it is relative to the link's folder; false when the data is no
// symbolic link or junction.
bool LinkText(const std::string& data, std::wstring& text, bool& relative) {
  if (data.size() < sizeof(ReparseHeader)) return false;
  ReparseHeader header;
  memcpy(&header, data.data(), sizeof header);
  std::size_t names = sizeof header;
  relative = false;
  if (header.tag == kSymbolicLinkTag) {
    DWORD flags = 0;
    if (data.size() < names + sizeof flags) return false;
    memcpy(&flags, data.data() + names, sizeof flags);
    relative = (flags & kRelativeLink) != 0;
    names += sizeof flags;
  } else if (header.tag != kMountPointTag) {
    return false;
  }
  const bool print = header.print_length > 0;
  const std::size_t offset = names + (print ? header.print_offset : header.substitute_offset);
  const std::size_t length = print ? header.print_length : header.substitute_length;
  if (offset + length > data.size()) return false;
  text.assign(length / sizeof(wchar_t), L'\0');
  memcpy(text.data(), data.data() + offset, text.size() * sizeof(wchar_t));
  // The system's own form of a full path, "\??\C:\...", as the API writes it.
  if (text.starts_with(L"\\??\\")) text[1] = L'\\';
  return true;
}

std::uint32_t KindOf(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kAttrDirectory : kAttrArchive;
}

}  // namespace

// --- Folder ----------------------------------------------------------------------------------

Folder::Folder(Folder&& other) noexcept {
  *this = std::move(other);
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (native_ != kClosed) delete &Of(native_);
    native_ = std::exchange(other.native_, kClosed);
    identity_ = other.identity_;
    unsynced_swaps_ = std::exchange(other.unsynced_swaps_, false);
  }
  return *this;
}

Folder::~Folder() {
  if (native_ != kClosed) delete &Of(native_);
}

std::optional<Folder> Folder::Adopt(std::intptr_t native) {
  std::unique_ptr<OpenFolder> open(reinterpret_cast<OpenFolder*>(native));
  BY_HANDLE_FILE_INFORMATION info;
  if (!win::FileInformation(open->handle, info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  Folder folder;
  folder.identity_ = win::IdentityOf(info);
  folder.native_ = reinterpret_cast<std::intptr_t>(open.release());
  return folder;
}

// Opens folders by their SystemPath.
struct FolderOpener {
  // The folder at `path`; `flags` add FILE_FLAG_OPEN_REPARSE_POINT where a link must not be
  // followed.
  static std::optional<Folder> Open(const std::wstring& path, DWORD flags);
};

std::optional<Folder> FolderOpener::Open(const std::wstring& path, DWORD flags) {
  if (path.empty()) return std::nullopt;
  ScopedHandle handle(OpenFolderHandle(path, flags));
  if (!handle.valid()) return std::nullopt;
  if (flags & kNoFollow) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!win::FileInformation(handle.get(), info)) return std::nullopt;
    try {
      if (win::IsLink(handle.get(), info.dwFileAttributes)) return std::nullopt;
    } catch (const EInOutError&) {
      return std::nullopt;
    }
  }
  auto open = std::make_unique<OpenFolder>();
  open->handle = handle.release();
  open->path = path;
  return Folder::Adopt(reinterpret_cast<std::intptr_t>(open.release()));
}

namespace {

std::optional<Folder> OpenFolderAt(const std::wstring& path, DWORD flags) {
  return FolderOpener::Open(path, flags);
}

// Why the last call failed, as a refusal.
void NoteRefusal(FolderRefusal* refusal) {
  if (refusal == nullptr) return;
  const DWORD error = GetLastError();
  *refusal = error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NO_SYSTEM_RESOURCES
                 ? FolderRefusal::kNoHandles
                 : FolderRefusal::kOther;
}

}  // namespace

std::optional<Folder> Folder::OpenPath(const std::string& path) {
  return OpenFolderAt(SystemPath(path), 0);
}

Folder Folder::OpenPathOrRaise(const std::string& path) {
  SetLastError(ERROR_SUCCESS);
  std::optional<Folder> folder = OpenPath(path);
  if (folder) return std::move(*folder);
  const DWORD error = GetLastError();
  // A file where a folder was named, or a path refused before any call, as on POSIX.
  throw EInOutError(error == ERROR_SUCCESS || error == ERROR_DIRECTORY
                        ? kPathNotFound
                        : InOutCodeFromLastError(error));
}

std::optional<std::vector<FolderEntry>> Folder::List(std::uint32_t wanted,
                                                     FolderRefusal* refusal) const {
  WIN32_FIND_DATAW found;
  const HANDLE find = win::FindFirst(JoinedPath(Of(native_).path, "*"), found);
  std::vector<FolderEntry> entries;
  if (find == INVALID_HANDLE_VALUE) {
    // The root of a drive lists no "." and "..": an empty one lists nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
    NoteRefusal(refusal);
    return std::nullopt;
  }
  do {
    entries.push_back(FolderEntry{ListedName(found.cFileName), AttributesOf(found, wanted)});
  } while (win::FindNext(find, found));  // the end, or a failure part-way: what was listed stands
  win::FindClose(find);
  return entries;
}

std::optional<Folder> Folder::OpenSubfolder(std::string_view name, FolderRefusal* refusal) const {
  if (!IsPlainName(name)) {
    if (refusal != nullptr) *refusal = FolderRefusal::kOther;
    return std::nullopt;
  }
  std::optional<Folder> folder = OpenFolderAt(JoinedPath(Of(native_).path, name), kNoFollow);
  if (!folder) NoteRefusal(refusal);
  return folder;
}

InputFile Folder::OpenFile(std::string_view name) const {
  if (!IsPlainName(name)) throw EInOutError(kPathNotFound);
  const HANDLE handle = win::CreateFile(JoinedPath(Of(native_).path, name), GENERIC_READ, kShareAll,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | kNoFollow);
  if (handle == INVALID_HANDLE_VALUE) RaiseLastError();
  return InputFile::Adopt(reinterpret_cast<std::intptr_t>(handle));
}

LinkEnd Folder::FollowLinkOrRaise(std::string_view name, std::string_view path) const {
  if (!IsPlainName(name)) throw EInOutError(kPathNotFound);
  std::wstring folder = Of(native_).path;
  std::wstring current = JoinedPath(folder, name);
  std::string shown(path);
  // As many links as the system itself follows in one path.
  for (int hop = 0; hop < 63; ++hop) {
    ScopedHandle handle(win::CreateFile(current, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                        kFolderFlags | kNoFollow));
    if (!handle.valid()) RaiseLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!win::FileInformation(handle.get(), info)) RaiseLastError();
    if (!win::IsLink(handle.get(), info.dwFileAttributes)) {
      const std::wstring holder_path = ParentPath(current);
      std::optional<Folder> holder = OpenFolderAt(holder_path, 0);
      if (!holder) RaiseLastError();
      LinkEnd end;
      end.holder = std::move(*holder);
      end.name = Narrowed(LastName(current));
      end.kind = KindOf(info.dwFileAttributes);
      end.path = shown;
      return end;
    }
    std::string data;
    std::wstring text;
    bool relative = false;
    std::wstring next;
    if (win::ReparseData(handle.get(), data) && LinkText(data, text, relative)) {
      // A relative text is resolved from the link's folder, ".." and all, as the system does.
      next = SystemPath(relative ? Narrowed(ShownPath(JoinedPath(ParentPath(current), ""))) +
                                       Narrowed(text)
                                 : Narrowed(text));
      shown = relative ? FolderPart(shown) + Narrowed(text) : Narrowed(text);
    } else {
      // Where the link's text cannot be read (Wine gives none), the system follows the whole
      // chain at once.
      ScopedHandle target(
          win::CreateFile(current, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, kFolderFlags));
      if (!target.valid()) RaiseLastError();
      next = win::FinalPath(target.get());
      if (next.empty()) RaiseLastError();
      shown = Narrowed(ShownPath(next));
    }
    if (next.empty()) throw EInOutError(kPathNotFound);
    if (LastName(next).empty()) {
      // A link to the root of a drive or share.
      std::optional<Folder> root = OpenFolderAt(next, 0);
      if (!root) RaiseLastError();
      LinkEnd end;
      end.holder = std::move(*root);
      end.kind = kAttrDirectory;
      end.path = shown;
      return end;
    }
    current = next;
  }
  throw EInOutError(kPathNotFound);
}

std::optional<EntryStatus> Folder::StatusOf(std::string_view name) const {
  if (!IsPlainName(name)) return std::nullopt;
  ScopedHandle handle(win::CreateFile(JoinedPath(Of(native_).path, name), FILE_READ_ATTRIBUTES,
                                      kShareAll, OPEN_EXISTING, kFolderFlags | kNoFollow));
  if (!handle.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  if (!win::FileInformation(handle.get(), info)) return std::nullopt;
  try {
    return EntryStatus{win::IdentityOf(info), win::StampOf(handle.get(), info),
                       win::IsLink(handle.get(), info.dwFileAttributes)
                           ? std::uint32_t{kAttrSymLink}
                           : KindOf(info.dwFileAttributes)};
  } catch (const EInOutError&) {
    return std::nullopt;  // it could not be looked at
  }
}

bool Folder::LiesWithin(const Folder& outer) const {
  if (identity_ == outer.identity_) return true;
  // Up from where the folder really lies, not from the path it was opened by, which may have
  // passed through a link; the path serves where the system cannot tell.
  std::wstring path = win::FinalPath(Of(native_).handle);
  if (path.empty()) path = Of(native_).path;
  for (;;) {
    path = ParentPath(path);
    if (path.empty()) return false;
    ScopedHandle parent(OpenFolderHandle(path, 0));
    if (!parent.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!win::FileInformation(parent.get(), info)) return false;
    if (win::IdentityOf(info) == outer.identity_) return true;
  }
}

bool Folder::NameFits(std::string_view name) const {
  const DWORD longest = win::LongestName(Of(native_).handle);
  return WideText(name).size() <= (longest > 0 ? longest : MAX_PATH - 5);
}

AsideFile Folder::CreateAside(const InputFile& like) const {
  AsideFile copy;
  std::wstring path;
  const HANDLE handle = CreateHidden(Of(native_).path, ".new", copy.name_, path);
  copy.native_ = reinterpret_cast<std::intptr_t>(handle);
  copy.folder_native_ = reinterpret_cast<std::intptr_t>(new std::wstring(path));
  // Read-only waits for the swap: the copy must stay removable until then.
  SetAttributesAndTimes(handle, like.permissions_ & ~FILE_ATTRIBUTE_READONLY, 0, 0);
  copy.identity_ = win::IdentityOfHandle(handle);
  copy.buffer_.resize(AsideFile::kBufferSize);
  return copy;
}

namespace {

// What a copy of the original keeps of it.
struct OriginalAttributes {
  DWORD attributes = 0;
  std::int64_t accessed_ns = 0;
  std::int64_t modified_ns = 0;
};

// The swap of one file, step by step; every step that fails puts back what the steps before it
// changed. Without an exchange of two names in one step, an older backup is first given a
// further, hidden name (a hard link), so that it is whole on the disk until the file has its new
// content; where the file system makes no hard links, it moves to the hidden name, and the backup
// name is empty until the original takes it.
class Swap {
 public:
  Swap(const std::wstring& folder, std::string_view name, const InputFile& original)
      : folder_(folder), path_(JoinedPath(folder, name)), original_(original) {}
  ~Swap() {
    if (!kept_.empty()) RemoveQuietlyAt(kept_);
    if (!older_.empty()) RemoveQuietlyAt(older_);
  }

  // Whether `path` is still the very file `original`, not a link and not a file put there since.
  bool PathLeadsToOriginal(const std::wstring& path) const {
    ScopedHandle handle(win::CreateFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                        kFolderFlags | kNoFollow));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.valid() || !win::FileInformation(handle.get(), info)) return false;
    try {
      return !win::IsLink(handle.get(), info.dwFileAttributes) &&
             win::IdentityOf(info) == original_.Identity();
    } catch (const EInOutError&) {
      return false;
    }
  }
  bool NameLeadsToOriginal() const { return PathLeadsToOriginal(path_); }

  // The original under a hidden name of its own, as a further name of the file or, where the file
  // system makes none, as a copy that keeps its attributes and times. False when the name no
  // longer leads to the original.
  bool KeepOriginal(const OriginalAttributes& attributes) {
    std::string name;
    kept_ = JoinedPath(folder_, HiddenName(".old"));
    if (win::CreateHardLink(kept_, path_)) return PathLeadsToOriginal(kept_);
    const DWORD error = GetLastError();
    kept_.clear();
    if (!IsLinkingRefused(error)) throw EBackupFailed(InOutCodeFromLastError(error));
    if (!NameLeadsToOriginal()) return false;
    try {
      CopyOriginal(attributes);
    } catch (const EInOutError& failure) {
      throw EBackupFailed(failure.ErrorCode());
    }
    return true;
  }

  // The backup name takes the kept original; an older file there stays whole under a hidden
  // name until the file has its new content.
  void PlaceBackup(std::string_view backup_name) {
    backup_ = JoinedPath(folder_, backup_name);
    const DWORD there = win::Attributes(backup_);
    if (there == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) throw EBackupFailed(InOutCodeFromLastError(error));
      if (!win::MoveFile(kept_, backup_, 0)) RaiseBackupFailed();
      kept_.clear();
      placed_ = Placed::kNew;
      return;
    }
    // A folder at the backup name: the backup cannot be made.
    if (there & FILE_ATTRIBUTE_DIRECTORY) throw EBackupFailed(kAccessDenied);
    older_ = JoinedPath(folder_, HiddenName(".old"));
    if (win::CreateHardLink(older_, backup_)) {
      placed_ = Placed::kOlderLinked;
    } else if (IsLinkingRefused(GetLastError()) && win::MoveFile(backup_, older_, 0)) {
      placed_ = Placed::kOlderMoved;
    } else {
      older_.clear();
      RaiseBackupFailed();
    }
    if (RenameReplacing(kept_, backup_)) {
      kept_.clear();
      return;
    }
    const DWORD error = GetLastError();
    if (placed_ == Placed::kOlderMoved) {
      PutOlderBack();
    } else {
      // The backup name still holds the older backup; its further name goes.
      RemoveQuietlyAt(std::exchange(older_, std::wstring()));
      placed_ = Placed::kNot;
    }
    throw EBackupFailed(InOutCodeFromLastError(error));
  }

  // The new copy takes the name; raises, with the backup put back as it was, when it cannot.
  void TakeName(const std::wstring& copy) {
    if (original_attributes_ & FILE_ATTRIBUTE_READONLY) {
      if (!win::SetAttributes(copy, original_attributes_)) RaiseLastError();
    }
    if (RenameReplacing(copy, path_)) {
      // The backup is the original's file: a read-only attribute that the rename took off it
      // goes back.
      if (placed_ != Placed::kNot && (original_attributes_ & FILE_ATTRIBUTE_READONLY)) {
        win::SetAttributes(backup_, original_attributes_);
      }
      return;
    }
    const DWORD error = GetLastError();
    switch (placed_) {
      case Placed::kOlderLinked:
      case Placed::kOlderMoved:
        PutOlderBack();
        break;
      case Placed::kNew:  // no backup was there before
        RemoveQuietlyAt(backup_);
        break;
      case Placed::kNot:
        break;
    }
    throw EInOutError(InOutCodeFromLastError(error));
  }

  void SetOriginalAttributes(DWORD attributes) { original_attributes_ = attributes; }

 private:
  enum class Placed { kNot, kOlderLinked, kOlderMoved, kNew };

  [[noreturn]] static void RaiseBackupFailed() {
    throw EBackupFailed(InOutCodeFromLastError(GetLastError()));
  }

  // Puts the older backup back under its name. Should that fail, it stays under the hidden name
  // rather than go.
  void PutOlderBack() {
    if (!RenameReplacing(older_, backup_)) {
      older_.clear();
      return;
    }
    older_.clear();
    placed_ = Placed::kNot;
  }

  void CopyOriginal(const OriginalAttributes& attributes) {
    std::string name;
    ScopedHandle handle(CreateHidden(folder_, ".old", name, kept_));
    std::vector<char> buffer(AsideFile::kBufferSize);
    for (std::int64_t at = 0;;) {
      const std::size_t got = original_.ReadAt(at, buffer.data(), buffer.size());
      if (got == 0) break;
      DWORD put = 0;
      if (!win::WriteFile(handle.get(), buffer.data(), static_cast<DWORD>(got), put)) {
        RaiseLastError();
      }
      if (put != got) throw EInOutError(kSystemDiskFull);
      at += static_cast<std::int64_t>(got);
    }
    SetAttributesAndTimes(handle.get(), attributes.attributes & ~FILE_ATTRIBUTE_READONLY,
                          attributes.accessed_ns, attributes.modified_ns);
    if (!win::FlushFile(handle.get())) RaiseLastError();
    if (!win::CloseHandle(handle.release())) RaiseLastError();
  }

  std::wstring folder_;
  std::wstring path_;
  const InputFile& original_;
  DWORD original_attributes_ = 0;
  std::wstring kept_;   // the original's hidden name, removed at the end while it is set
  std::wstring older_;  // the older backup's hidden name, removed at the end while it is set
  std::wstring backup_;
  Placed placed_ = Placed::kNot;
};

}  // namespace

SwapOutcome Folder::SwapIn(AsideFile& copy, std::string_view name, InputFile& original,
                           std::optional<std::string_view> backup_name) {
  struct DropOnExit {
    AsideFile& copy;
    ~DropOnExit() { copy.Drop(); }
  } drop{copy};
  if (!IsPlainName(name)) throw EInOutError(kPathNotFound);
  // Before any link is made: a link of our own changes the file's change time.
  if (original.StampNow() != original.StampAtOpen()) return SwapOutcome::kFileChanged;

  Swap swap(Of(native_).path, name, original);
  swap.SetOriginalAttributes(original.permissions_);
  if (!backup_name) {
    if (!swap.NameLeadsToOriginal()) return SwapOutcome::kFileChanged;
  } else {
    if (!IsPlainName(*backup_name)) throw EBackupFailed(kPathNotFound);
    const OriginalAttributes attributes{original.permissions_, original.accessed_ns_,
                                        original.stamp_.modified_ns};
    if (!swap.KeepOriginal(attributes)) return SwapOutcome::kFileChanged;
    swap.PlaceBackup(*backup_name);
  }
  // The system replaces no name that is open, by any handle.
  if (original.native_ != InputFile::kClosed) {
    win::CloseHandle(Handle(std::exchange(original.native_, InputFile::kClosed)));
  }
  swap.TakeName(*reinterpret_cast<std::wstring*>(copy.folder_native_));
  copy.TakenIn();
  unsynced_swaps_ = true;
  return SwapOutcome::kSwapped;
}

void Folder::Sync() {
  // A folder's entries are flushed through a handle that may write; where the folder cannot be
  // opened so (no right to write it) or its file system flushes no folders, the renames, which
  // were made write-through, are all there is.
  ScopedHandle handle(win::CreateFile(Of(native_).path, GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      OPEN_EXISTING, kFolderFlags));
  if (!handle.valid()) {
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      unsynced_swaps_ = false;
      return;
    }
    RaiseLastError();
  }
  if (!win::FlushFolder(handle.get())) {
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED) {
      throw EInOutError(InOutCodeFromLastError(error));
    }
  }
  unsynced_swaps_ = false;
}

// --- AsideFile, the system's part ------------------------------------------------------------

void AsideFile::WriteOut(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!win::WriteFile(Handle(native_), data, want, put)) RaiseLastError();
    // A write that takes nothing from a non-empty request has no room left.
    if (put == 0) throw EInOutError(kSystemDiskFull);
    data += put;
    size -= put;
    written_ += put;
  }
}

void AsideFile::StartWriteBack() {
  // Windows starts the write-back of a file's cached pages by itself; there is no call to hurry
  // it, and the flush before the swap waits for what is left.
  write_back_ = written_;
}

void AsideFile::SyncAndClose() {
  if (!win::FlushFile(Handle(native_))) RaiseLastError();
  if (!win::CloseHandle(Handle(std::exchange(native_, kClosed)))) RaiseLastError();
}

void AsideFile::CloseQuietly() noexcept {
  if (native_ != kClosed) win::CloseHandle(Handle(std::exchange(native_, kClosed)));
}

void AsideFile::RemoveQuietly() noexcept {
  if (!name_.empty() && folder_native_ != kClosed) {
    RemoveQuietlyAt(*reinterpret_cast<std::wstring*>(folder_native_));
  }
  TakenIn();
}

void AsideFile::TakenIn() noexcept {
  name_.clear();
  if (folder_native_ != kClosed) {
    delete reinterpret_cast<std::wstring*>(std::exchange(folder_native_, kClosed));
  }
}

}  // namespace kestrawin
