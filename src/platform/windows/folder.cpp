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
#include "platform/hidden_name.h"
#include "platform/leftover_claim.h"
#include "platform/put_back_case.h"
#include "platform/scope_exit.h"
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
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      if (valid()) win::CloseHandle(handle_);
      handle_ = other.release();
    }
    return *this;
  }
  ~ScopedHandle() {
    if (valid()) win::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// A handle on what `path` names itself (a link is not followed), to read its status by.
ScopedHandle OpenToLook(const std::wstring& path) {
  return ScopedHandle(win::CreateFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                      kFolderFlags | kNoFollow));
}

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

// --- hidden files ----------------------------------------------------------------------------

// Creates the new file `name` in `folder`, writable by its handle, never replacing anything; its
// path goes to `path`. The handle stays open as long as the file is the run's: a later run
// removes only the hidden files that no handle holds. INVALID_HANDLE_VALUE with the last error
// ERROR_FILE_EXISTS when the name is taken.
HANDLE CreateHeld(const std::wstring& folder, const std::string& name, std::wstring& path) {
  path = JoinedPath(folder, name);
  const HANDLE handle = win::CreateFile(
      path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | WRITE_DAC,
      kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS) {
    SetLastError(ERROR_FILE_EXISTS);
  }
  return handle;
}

// A new file under a new hidden name (hidden_name.h), held; its name goes to `name`, its path
// to `path`. A name that is taken means the next one. Raises EInOutError.
HANDLE CreateHidden(const std::wstring& folder, std::string& name, std::wstring& path) {
  for (int attempt = 0;; ++attempt) {
    name = NewHiddenName();
    const HANDLE handle = CreateHeld(folder, name, path);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt == 100) {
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

// Whether the program runs under Wine, whose files keep no access control list of their own: the
// list Wine shows is made from the Unix mode bits, and one that is set is made into mode bits
// (every read right with an execute bit), so a list carried over would change the file's mode.
bool UnderWine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// Gives the new file `to` the access control list of `from`, as a file of its own takes it:
// inherited from its folder where the original's was, its own where the original's is protected.
// Where the file system or the process's rights allow none, it keeps what its folder gives it;
// under Wine it keeps the mode bits its attributes give it.
void CarrySecurity(HANDLE from, HANDLE to) {
  if (UnderWine()) return;
  win::SecurityDescriptor descriptor;
  if (!win::FileSecurity(from, descriptor)) return;
  win::SetFileSecurity(to, descriptor);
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

// Removes a file's name; a read-only file loses the attribute for it to go. The attribute is the
// file's, not the name's: a handle held across the removal gives it back to the file, which other
// names (hard links) still show. False when the name stays.
bool RemoveAt(const std::wstring& path) {
  if (win::DeleteFile(path)) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = win::Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const ScopedHandle held(win::CreateFile(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                          kShareAll, OPEN_EXISTING, kNoFollow));
  if (!win::SetAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  const bool removed = win::DeleteFile(path);
  const DWORD error = GetLastError();
  // The attribute back: through the handle, which reaches the file whatever names it has left,
  // else by the name where it stayed.
  FILE_BASIC_INFO info{};  // times of 0: left as they are
  info.FileAttributes = attributes;
  const bool given_back = held.valid() && win::SetBasicInformation(held.get(), info);
  if (!given_back && !removed) win::SetAttributes(path, attributes);
  SetLastError(removed ? ERROR_SUCCESS : error);
  return removed;
}

void RemoveQuietlyAt(const std::wstring& path) {
  RemoveAt(path);
}

// What a later look at the file of identity `identity` needs to know it again, read off its open
// handle. The identity is the one the file had before its rename: a handle of a file renamed since
// it was opened tells no volume under Wine.
SwappedInFile StatusOfSwappedIn(HANDLE handle, const FileIdentity& identity) {
  SwappedInFile file;
  file.identity = identity;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!win::FileInformation(handle, info) || !win::BasicInformation(handle, basic)) return file;
  try {
    file.stamp = win::StampOf(handle, info);
  } catch (const EInOutError&) {
  }
  file.birth.born_ns = win::Nanoseconds(basic.CreationTime.QuadPart);
  return file;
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
    ScopedHandle handle = OpenToLook(current);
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
  ScopedHandle handle = OpenToLook(JoinedPath(Of(native_).path, name));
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
  const HANDLE handle = CreateHidden(Of(native_).path, copy.name_, path);
  copy.native_ = reinterpret_cast<std::intptr_t>(handle);
  copy.folder_native_ = reinterpret_cast<std::intptr_t>(new std::wstring(path));
  // Read-only waits for the swap: the copy must stay removable until then.
  SetAttributesAndTimes(handle, like.permissions_ & ~FILE_ATTRIBUTE_READONLY, 0, 0);
  CarrySecurity(Handle(like.native_), handle);
  copy.identity_ = win::IdentityOfHandle(handle);
  copy.buffer_.resize(AsideFile::kBufferSize);
  return copy;
}

// The swap of one file, step by step, in an order whose every prefix keeps each content under
// its own name: while the file's name holds the original, the backup name holds the older backup
// (or nothing), and the older backup goes only once the name holds the new content.
//   1. The original gets a further, hidden name: a hard link, or, for a backup on a file system
//      that makes none, a copy on the disk. Without a backup the link (".new") serves only the
//      look of step 3, and goes at the end.
//   2. The original is closed (Windows replaces no name that is open), and the copy is renamed
//      over the file's name.
//   3. The original is looked at once more through its link: if another program changed it since
//      the test, it goes back under its name and the copy goes.
//   4. With a backup: the hidden name takes the backup name.
// Each step that fails puts back what the steps before it changed.
class Folder::Swap {
 public:
  Swap(const std::wstring& folder, std::string_view name, InputFile& original,
       const FileStamp& tested)
      : folder_(folder), path_(JoinedPath(folder, name)), original_(original), tested_(tested) {}
  ~Swap() {
    if (kept_.empty()) return;
    RemoveQuietlyAt(kept_);
    // A further name of a read-only original loses the attribute to go, and the file with it.
    if (kept_is_link_ && (original_.permissions_ & FILE_ATTRIBUTE_READONLY) &&
        NameLeadsToOriginal()) {
      win::SetAttributes(path_, original_.permissions_);
    }
  }
  Swap(const Swap&) = delete;
  Swap& operator=(const Swap&) = delete;

  // Whether `path` is still the very file `original`, not a link and not a file put there since.
  bool PathLeadsToOriginal(const std::wstring& path) const {
    ScopedHandle handle = OpenToLook(path);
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

  // Raises EBackupFailed when the backup name cannot be taken: a folder stands there.
  void CheckBackupName(std::string_view backup_name) {
    backup_ = JoinedPath(folder_, backup_name);
    const DWORD there = win::Attributes(backup_);
    if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY)) {
      throw EBackupFailed(kAccessDenied);
    }
  }

  // Step 1 with a backup: the original under the hidden name `kept`. False when the name no
  // longer leads to the original. Raises EBackupFailed.
  bool KeepOriginal(const std::string& kept) {
    const std::wstring path = JoinedPath(folder_, kept);
    if (win::CreateHardLink(path, path_)) {
      kept_ = path;
      kept_is_link_ = true;
      return PathLeadsToOriginal(kept_);
    }
    const DWORD error = GetLastError();
    if (!IsLinkingRefused(error)) throw EBackupFailed(InOutCodeFromLastError(error));
    if (!NameLeadsToOriginal()) return false;
    try {
      CopyOriginal(kept);
    } catch (const EInOutError& failure) {
      throw EBackupFailed(failure.ErrorCode());
    }
    return true;
  }

  // Step 1 without a backup: a further name of the original, for the look of step 3; where the
  // file system makes none, the swap goes without that look. Raises EInOutError.
  void KeepSpareName() {
    std::string name = NewHiddenName();
    const std::wstring path = JoinedPath(folder_, name);
    if (win::CreateHardLink(path, path_)) {
      kept_ = path;
      kept_is_link_ = true;
      return;
    }
    if (!IsLinkingRefused(GetLastError())) RaiseLastError();
  }

  // Steps 2 and 3. False, with the original back under its name and the copy gone, when another
  // program changed the original. Raises EInOutError, with nothing changed.
  bool TakeName(AsideFile& copy) {
    // The system replaces no name that is open, by any handle.
    if (original_.native_ != InputFile::kClosed) {
      win::CloseHandle(Handle(std::exchange(original_.native_, InputFile::kClosed)));
    }
    const std::wstring& copy_path = *reinterpret_cast<std::wstring*>(copy.folder_native_);
    if (original_.permissions_ & FILE_ATTRIBUTE_READONLY) {
      if (!win::SetAttributes(copy_path, original_.permissions_)) RaiseLastError();
    }
    if (!RenameReplacing(copy_path, path_)) RaiseLastError();
    copy.swapped_in_ = StatusOfSwappedIn(Handle(copy.native_), copy.Identity());
    copy.TakenIn();
    SettleStatus(copy.swapped_in_);
    // The rename took a read-only attribute off the original, which may stay on as the backup.
    read_only_taken_ = (original_.permissions_ & FILE_ATTRIBUTE_READONLY) != 0;
    if (!kept_is_link_ || OriginalUnchanged()) return true;
    if (!RenameReplacing(kept_, path_)) RaiseLastError();
    kept_.clear();
    GiveBackReadOnly(path_);
    return false;
  }

  // After step 4: what the backup name holds, looked at through the name, where it leads to the
  // file kept there (the original, or its copy where the file system makes no links).
  KnownFile BackupKept() const {
    ScopedHandle handle = OpenToLook(backup_);
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.valid() || !win::FileInformation(handle.get(), info)) return KnownFile();
    const FileIdentity identity = win::IdentityOf(info);
    const FileIdentity expected = kept_handle_.valid() ? kept_copy_identity_ : original_.Identity();
    if (identity != expected) return KnownFile();
    return StatusOfSwappedIn(handle.get(), identity);
  }

  // Step 4: the kept original takes the backup name. Raises EBackupFailed, once the original is
  // back under the file's name.
  void PlaceBackup() {
    if (PathLeadsToOriginal(backup_)) {
      GiveBackReadOnly(backup_);
      return;  // the backup name is a further name of the original already
    }
    if (RenameReplacing(kept_, backup_)) {
      kept_.clear();
      GiveBackReadOnly(backup_);
      return;
    }
    const DWORD error = GetLastError();
    if (!RenameReplacing(kept_, path_)) RaiseLastError();
    kept_.clear();
    GiveBackReadOnly(path_);
    throw EBackupFailed(InOutCodeFromLastError(error));
  }

 private:
  // Whether the original, through its further name, still has the content it had at the test.
  bool OriginalUnchanged() const {
    ScopedHandle handle = OpenToLook(kept_);
    if (!handle.valid()) return false;
    try {
      const FileStamp now = win::StampOfHandle(handle.get());
      return SameContent(now, tested_);
    } catch (const EInOutError&) {
      return false;
    }
  }

  // The status of the copy once its handle is closed: the system may set a written file's times
  // as its last handle goes. Taken through the name where it still leads to the copy.
  void SettleStatus(SwappedInFile& status) const {
    ScopedHandle handle = OpenToLook(path_);
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.valid() || !win::FileInformation(handle.get(), info) ||
        win::IdentityOf(info) != status.identity) {
      return;
    }
    const SwappedInFile settled = StatusOfSwappedIn(handle.get(), status.identity);
    if (settled.stamp.size == status.stamp.size) status = settled;
  }

  void GiveBackReadOnly(const std::wstring& path) {
    if (read_only_taken_) win::SetAttributes(path, original_.permissions_);
  }

  // The original's content under the hidden name `name`, with its attributes, security and
  // times, on the disk. Raises EInOutError, having removed it.
  void CopyOriginal(const std::string& name) {
    std::wstring path;
    ScopedHandle handle(CreateHeld(folder_, name, path));
    if (!handle.valid()) RaiseLastError();
    kept_ = path;
    // Taken now: a handle of a file renamed since it was opened tells no volume under Wine.
    kept_copy_identity_ = win::IdentityOfHandle(handle.get());
    CarrySecurity(Handle(original_.native_), handle.get());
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
    SetAttributesAndTimes(handle.get(), original_.permissions_ & ~FILE_ATTRIBUTE_READONLY,
                          original_.accessed_ns_, original_.stamp_.modified_ns);
    if (!win::FlushFile(handle.get())) RaiseLastError();
    // Held open while it is the run's: its handle goes with the swap.
    kept_handle_ = std::move(handle);
  }

  std::wstring folder_;
  std::wstring path_;
  InputFile& original_;
  FileStamp tested_;
  std::wstring kept_;  // the hidden name's path, removed at the end while it is set
  bool kept_is_link_ = false;
  ScopedHandle kept_handle_;  // a copy's handle, held while it is kept
  FileIdentity kept_copy_identity_;
  std::wstring backup_;
  bool read_only_taken_ = false;
};

SwapOutcome Folder::SwapIn(AsideFile& copy, std::string_view name, InputFile& original,
                           std::optional<std::string_view> backup_name) {
  struct DropOnExit {
    AsideFile& copy;
    ~DropOnExit() { copy.Drop(); }
  } drop{copy};
  if (!IsPlainName(name)) throw EInOutError(kPathNotFound);
  if (backup_name && !IsPlainName(*backup_name)) throw EBackupFailed(kPathNotFound);
  // Before any link is made: a link of our own changes the file's change time.
  const FileStamp tested = original.StampNow();
  if (tested != original.StampAtOpen()) return SwapOutcome::kFileChanged;

  Swap swap(Of(native_).path, name, original, tested);
  if (!swap.NameLeadsToOriginal()) return SwapOutcome::kFileChanged;
  if (backup_name) {
    swap.CheckBackupName(*backup_name);
    if (!swap.KeepOriginal(KeptOriginalName(copy.Name(), name))) {
      return SwapOutcome::kFileChanged;
    }
  } else {
    swap.KeepSpareName();
  }
  if (!swap.TakeName(copy)) return SwapOutcome::kFileChanged;
  unsynced_swaps_ = true;
  if (backup_name) {
    swap.PlaceBackup();
    copy.backup_kept_ = swap.BackupKept();
  }
  return SwapOutcome::kSwapped;
}

// The put-back of one file, step by step, in an order whose every prefix keeps each content
// whole under a name: the file's name holds the run's content until it holds the original, and
// the backup name holds the original until then.
//   1. The run's content gets a further, hidden ".new" name (a hard link), for the look of step 3;
//      where the file system makes none, the put-back goes without that look.
//   2. Both files are closed (Windows replaces no name that is open), and the original takes the
//      file's name from the backup name, in one rename.
//   3. The run's content is looked at once more through its hidden name: if another program
//      changed it since the test, it goes back under the name and the original takes the backup
//      name again. Otherwise the hidden name goes, the run's content with it.
// Each step that fails puts back what the steps before it changed. The hidden name is held by
// no handle: the run's content is closed for the rename.
class Folder::Restore {
 public:
  Restore(const std::wstring& folder, std::string_view name, std::string_view backup_name,
          InputFile& named, InputFile& kept)
      : folder_(folder),
        path_(JoinedPath(folder, name)),
        backup_(JoinedPath(folder, backup_name)),
        named_(named),
        kept_(kept) {}
  ~Restore() {
    if (!spare_.empty()) RemoveQuietlyAt(spare_);
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  PutBackOutcome Run() {
    tested_ = named_.StampNow();
    if (tested_ != named_.StampAtOpen()) return PutBackOutcome::kFileChanged;
    CloseBoth();
    std::string spare = NewHiddenName();
    const std::wstring spare_path = JoinedPath(folder_, spare);
    if (!win::CreateHardLink(spare_path, path_)) {
      if (!IsLinkingRefused(GetLastError())) RaiseLastError();
      return ByRename();
    }
    spare_ = spare_path;
    if (!Leads(spare_, named_.Identity())) return PutBackOutcome::kFileChanged;
    if (!Leads(backup_, kept_.Identity())) return PutBackOutcome::kBackupChanged;
    if (!RenameReplacing(backup_, path_)) RaiseLastError();
    changed_ = true;
    const std::optional<bool> unchanged = RunContentUnchanged();
    if (unchanged == true) return PutBackOutcome::kPutBack;  // its hidden name goes at the end
    // Written to in the instant of the swap, or that cannot be told: it goes back under the name,
    // and the original takes the backup name again. Should that fail, the hidden name is no longer
    // the put-back's.
    const std::wstring kept_spare = std::exchange(spare_, std::wstring());
    if (!win::CreateHardLink(backup_, path_) || !RenameReplacing(kept_spare, path_)) {
      RaiseLastError();
    }
    // The rename took a read-only attribute off the name, which the original, as the backup, keeps.
    if (kept_.permissions_ & FILE_ATTRIBUTE_READONLY) {
      win::SetAttributes(backup_, kept_.permissions_);
    }
    if (!unchanged) throw EInOutError(InOutCodeFromLastError(failure_));
    return PutBackOutcome::kFileChanged;
  }

  // Whether a name in the folder was changed.
  bool Changed() const { return changed_; }

 private:
  void CloseBoth() {
    for (InputFile* file : {&named_, &kept_}) {
      if (file->native_ != InputFile::kClosed) {
        win::CloseHandle(Handle(std::exchange(file->native_, InputFile::kClosed)));
      }
    }
  }

  // Whether `path` leads to the file of identity `identity`, not a link and not a file put there
  // since. Raises when the name cannot be looked at: a failure never passes for a change.
  static bool Leads(const std::wstring& path, const FileIdentity& identity) {
    ScopedHandle handle = OpenToLook(path);
    if (!handle.valid()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
      throw EInOutError(InOutCodeFromLastError(error));
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!win::FileInformation(handle.get(), info)) RaiseLastError();
    return !win::IsLink(handle.get(), info.dwFileAttributes) && win::IdentityOf(info) == identity;
  }

  // Whether the run's content, through its hidden name, is still as it was at the test (a hidden
  // name gone meanwhile tells nothing otherwise); empty when that cannot be told, and then
  // `failure_` says why.
  std::optional<bool> RunContentUnchanged() {
    ScopedHandle handle = OpenToLook(spare_);
    if (!handle.valid()) {
      failure_ = GetLastError();
      if (failure_ == ERROR_FILE_NOT_FOUND) return true;
      return std::nullopt;
    }
    try {
      const FileStamp now = win::StampOfHandle(handle.get());
      return SameContent(now, tested_);
    } catch (const EInOutError&) {
      failure_ = GetLastError();
      return std::nullopt;
    }
  }

  PutBackOutcome ByRename() {
    if (!Leads(path_, named_.Identity())) return PutBackOutcome::kFileChanged;
    if (!Leads(backup_, kept_.Identity())) return PutBackOutcome::kBackupChanged;
    if (!RenameReplacing(backup_, path_)) RaiseLastError();
    changed_ = true;
    return PutBackOutcome::kPutBack;
  }

  std::wstring folder_;
  std::wstring path_;
  std::wstring backup_;
  InputFile& named_;  // the run's content, under the name
  InputFile& kept_;   // the original, under the backup name
  FileStamp tested_;
  std::wstring spare_;  // the hidden name's path, removed at the end while it is set
  bool changed_ = false;
  DWORD failure_ = 0;  // the last error of a look that failed
};

PutBackOutcome Folder::PutBack(std::string_view name, std::string_view backup_name,
                               const KnownFile& written, const KnownFile& original) {
  if (!IsPlainName(name) || !IsPlainName(backup_name)) throw EInOutError(kPathNotFound);
  std::optional<InputFile> named = OpenIfThere(*this, name);
  std::optional<InputFile> kept = OpenIfThere(*this, backup_name);
  const PutBackCase put_back_case = PutBackCaseOf(named, kept, written, original);
  if (const std::optional<PutBackOutcome> outcome = OutcomeWithoutChange(put_back_case)) {
    return *outcome;
  }
  if (put_back_case == PutBackCase::kDoneBackupNameLeft) {
    const DWORD attributes = named->permissions_;
    named = std::nullopt;
    kept = std::nullopt;
    const std::wstring path = JoinedPath(Of(native_).path, name);
    if (!RemoveAt(JoinedPath(Of(native_).path, backup_name))) RaiseLastError();
    // A read-only file lost the attribute for its further name to go.
    if (attributes & FILE_ATTRIBUTE_READONLY) win::SetAttributes(path, attributes);
    unsynced_swaps_ = true;
    return PutBackOutcome::kPutBack;
  }
  Restore restore(Of(native_).path, name, backup_name, *named, *kept);
  const ScopeExit note_change([this, &restore] {
    if (restore.Changed()) unsynced_swaps_ = true;
  });
  return restore.Run();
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

void AsideFile::Sync() {
  if (!win::FlushFile(Handle(native_))) RaiseLastError();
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
  CloseQuietly();
  if (folder_native_ != kClosed) {
    delete reinterpret_cast<std::wstring*>(std::exchange(folder_native_, kClosed));
  }
}

// --- LeftoverClaim, the system's part -------------------------------------------------------

std::optional<LeftoverClaim> LeftoverClaim::Take(const Folder& folder, const std::string& name) {
  if (!IsPlainName(name)) return std::nullopt;
  // Shared with no one: a running program holds its hidden files open, and then this fails.
  const HANDLE handle = win::CreateFile(JoinedPath(Of(folder.native_).path, name), GENERIC_READ, 0,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | kNoFollow);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  LeftoverClaim claim;
  try {
    claim.file = InputFile::Adopt(reinterpret_cast<std::intptr_t>(handle));
  } catch (const EInOutError&) {
    return std::nullopt;  // no regular file (Adopt closes it)
  }
  claim.name = name;
  claim.folder = &folder;
  return claim;
}

LeftoverClaim::~LeftoverClaim() = default;

bool LeftoverClaim::Remove() {
  file = InputFile();  // the system removes no file that is open
  return RemoveAt(JoinedPath(Of(folder->native_).path, name));
}

bool LeftoverClaim::RenameOver(const std::string& target) {
  file = InputFile();
  const std::wstring& folder_path = Of(folder->native_).path;
  return IsPlainName(target) &&
         RenameReplacing(JoinedPath(folder_path, name), JoinedPath(folder_path, target));
}

}  // namespace kestrawin
