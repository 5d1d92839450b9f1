/*
 * Wraps Windows file calls in one pattern: the fault seam is asked first, the system call follows,
 * and a successful change that is tracked goes to the recorder while a test records. Retried
 * carries the first two steps where zero or false means failure. The helpers in the unnamed
 * namespace build the record, identifying files and folders by volume and file index rather than
 * by path. They call the system directly, so building a record meets no injected fault. Failure
 * shows in the return value, except that ReadWhole raises EInOutError.
 */
#include "platform/windows/sys_calls.h"

#include <aclapi.h>
#include <winioctl.h>

#include <cerrno>
#include <vector>

#include "platform/code_page.h"
#include "platform/in_out_error.h"

namespace kestrawin::win {

namespace {

// Lets the recorder open an object that others hold open for reading, writing or deletion, as far
// as their own share modes allow.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Makes the call at `site` until the seam stops interrupting it; `call` gives whether it worked.
template <typename Call>
auto Retried(FaultSite site, Call call) -> decltype(call()) {
  // An injected failure returns the value-initialised result, false or 0, without running the
  // call. So a call passed here must use that value for failure; Attributes and FindFirst adapt
  // theirs to fit.
  if (Injected(site)) return decltype(call())();
  return call();
}

// --- what the recorder sees ------------------------------------------------------------------

std::string IdentityText(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return "?";
  // The index comes in two 32-bit halves: high 1 and low 5 make 4294967301. The cast must precede
  // the shift, which would otherwise be done in 32 bits.
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

std::string IdentityOfPath(const std::wstring& path) {
  // Access 0 is enough to query the identity. Opening a folder requires
  // FILE_FLAG_BACKUP_SEMANTICS, and the reparse flag identifies a link itself, not its target.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "?";
  std::string identity = IdentityText(handle);
  ::CloseHandle(handle);
  return identity;
}

std::wstring::size_type LastDelimiter(const std::wstring& path) {
  return path.find_last_of(L"\\/");
}

std::wstring FolderOfPath(const std::wstring& path) {
  const auto at = LastDelimiter(path);
  // "C:\Texts\a.txt" gives "C:\Texts"; a bare "a.txt" lies in the current folder, hence ".".
  return at == std::wstring::npos ? L"." : path.substr(0, at);
}

// A name as the program spells it, in its code page.
std::string NameOfPath(const std::wstring& path) {
  const auto at = LastDelimiter(path);
  const std::wstring name = at == std::wstring::npos ? path : path.substr(at + 1);
  return CodePage::System().FromUtf16(std::u16string(name.begin(), name.end()));
}

// Looks up only the folders, not the named entries, so it can run after a rename or deletion has
// removed the old name. `to` is null for a change that has one name.
void RecordNames(FileSystemChange::Kind kind, const std::wstring& from, const std::wstring* to) {
  FileSystemChange change;
  change.kind = kind;
  change.folder = IdentityOfPath(FolderOfPath(from));
  change.name = NameOfPath(from);
  if (to != nullptr) {
    change.to_folder = IdentityOfPath(FolderOfPath(*to));
    change.to_name = NameOfPath(*to);
  }
  RecordChange(change);
}

void RecordSimple(FileSystemChange::Kind kind, HANDLE handle) {
  FileSystemChange change;
  change.kind = kind;
  change.file = IdentityText(handle);
  // The same identity fills both fields, so one helper serves the flush of a file and of a folder.
  change.folder = change.file;
  RecordChange(change);
}

// Null `data` marks a change of size, and `offset` then carries the new size; otherwise it is
// where the bytes were written.
void RecordWrite(HANDLE file, const void* data, DWORD size, std::int64_t offset) {
  FileSystemChange change;
  change.kind =
      data == nullptr ? FileSystemChange::Kind::kTruncate : FileSystemChange::Kind::kWrite;
  change.file = IdentityText(file);
  change.offset = offset;
  if (data != nullptr) change.bytes.assign(static_cast<const char*>(data), size);
  RecordChange(change);
}

// Moving by zero from the current place reads the file pointer without changing it. A failed query
// gives 0.
std::int64_t Position(HANDLE file) {
  LARGE_INTEGER zero{}, at{};
  return ::SetFilePointerEx(file, zero, &at, FILE_CURRENT) ? at.QuadPart : 0;
}

// Splits the offset into the two halves that OVERLAPPED takes: 4294967301 becomes Offset 5 and
// OffsetHigh 1.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

}  // namespace

bool Injected(FaultSite site) {
  for (;;) {
    const int error_number = InjectedFault(site);
    // An interruption asks the seam again, so the system call is made once at most, after the seam
    // has answered with no fault.
    if (error_number == EINTR) continue;
    if (error_number == 0) return false;
    SetLastError(static_cast<DWORD>(InOutCodeFromErrno(error_number)));
    return true;
  }
}

HANDLE CreateFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
  if (Injected(FaultSite::kOpen)) return INVALID_HANDLE_VALUE;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  // A file deleted at its close never stands in a folder after a crash: no change to record.
  if (handle != INVALID_HANDLE_VALUE && disposition == CREATE_NEW &&
      !(flags & FILE_FLAG_DELETE_ON_CLOSE) && RecordingChanges()) {
    // The identity lookups below make system calls that can change the last error, so the caller
    // gets back the value that CreateFileW left.
    const DWORD saved = GetLastError();
    FileSystemChange change;
    change.kind = FileSystemChange::Kind::kCreate;
    change.folder = IdentityOfPath(FolderOfPath(path));
    change.name = NameOfPath(path);
    change.file = IdentityText(handle);
    RecordChange(change);
    SetLastError(saved);
  }
  return handle;
}

// Does not use Injected, which would skip the real close and leak the handle. The seam is asked
// first, the handle is closed regardless, and the injected error is set last so that the close
// cannot overwrite it. An injected EINTR counts as no fault, since closing twice would be wrong.
bool CloseHandle(HANDLE handle) {
  const int error_number = InjectedFault(FaultSite::kClose);
  const bool closed = ::CloseHandle(handle);
  if (error_number != 0 && error_number != EINTR) {
    SetLastError(static_cast<DWORD>(InOutCodeFromErrno(error_number)));
    return false;
  }
  return closed;
}

// Success with `got` at 0 means the end of the file, which is how ReadWhole knows to stop.
bool ReadFileAt(HANDLE file, void* buffer, DWORD size, std::int64_t offset, DWORD& got) {
  got = 0;
  return Retried(FaultSite::kRead, [&] {
    OVERLAPPED at = At(offset);
    if (::ReadFile(file, buffer, size, &got, &at)) return true;
    // Reading from the end on gives nothing, as a read at the end does.
    return GetLastError() == ERROR_HANDLE_EOF;
  });
}

std::size_t ReadWhole(HANDLE file, char* buffer, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    // One call takes a 32-bit count, so larger requests go in pieces of at most 1 GiB: 2.5 GiB
    // needs at least three calls, of 1, 1 and 0.5 GiB.
    const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFileAt(file, buffer + done, want, offset + static_cast<std::int64_t>(done), got)) {
      throw EInOutError(static_cast<int>(GetLastError()));
    }
    if (got == 0) break;  // the end of the file
    done += got;
  }
  return done;
}

bool ReadFile(HANDLE file, void* buffer, DWORD size, DWORD& got) {
  got = 0;
  return Retried(FaultSite::kRead, [&] { return ::ReadFile(file, buffer, size, &got, nullptr); });
}

bool WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD& put) {
  put = 0;
  // The position must be taken before the write, which moves the file pointer past the new bytes.
  const std::int64_t at = RecordingChanges() ? Position(file) : 0;
  const bool done = Retried(FaultSite::kWrite,
                            [&] { return ::WriteFile(file, buffer, size, &put, nullptr) != 0; });
  // Records `put`, not `size`, so that a short write shows only the bytes that were accepted.
  if (done && put > 0 && RecordingChanges()) RecordWrite(file, buffer, put, at);
  return done;
}

bool WriteFileAt(HANDLE file, const void* buffer, DWORD size, std::int64_t offset, DWORD& put) {
  put = 0;
  const bool done = Retried(FaultSite::kWrite, [&] {
    OVERLAPPED at = At(offset);
    return ::WriteFile(file, buffer, size, &put, &at) != 0;
  });
  if (done && put > 0 && RecordingChanges()) RecordWrite(file, buffer, put, offset);
  return done;
}

// Sets the end by value, so the file pointer need not be moved there first, as SetEndOfFile would
// require.
bool SetFileSize(HANDLE file, std::int64_t size) {
  const bool done = Retried(FaultSite::kWrite, [&] {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
  });
  if (done && RecordingChanges()) RecordWrite(file, nullptr, 0, size);
  return done;
}

// FlushFileBuffers needs a handle opened with write access.
bool FlushFile(HANDLE file) {
  const bool done = Retried(FaultSite::kSync, [&] { return ::FlushFileBuffers(file) != 0; });
  if (done && RecordingChanges()) RecordSimple(FileSystemChange::Kind::kDataSync, file);
  return done;
}

bool FlushFolder(HANDLE folder) {
  const bool done = Retried(FaultSite::kSync, [&] { return ::FlushFileBuffers(folder) != 0; });
  if (done && RecordingChanges()) RecordSimple(FileSystemChange::Kind::kFolderSync, folder);
  return done;
}

bool FileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return Retried(FaultSite::kStat,
                 [&] { return ::GetFileInformationByHandle(handle, &info) != 0; });
}

bool BasicInformation(HANDLE handle, FILE_BASIC_INFO& info) {
  return Retried(FaultSite::kStat, [&] {
    return ::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) != 0;
  });
}

bool SetBasicInformation(HANDLE handle, const FILE_BASIC_INFO& info) {
  // The system function takes a pointer to non-const data, so it is given a copy.
  FILE_BASIC_INFO copy = info;
  return Retried(FaultSite::kChmod, [&] {
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &copy, sizeof copy) != 0;
  });
}

bool SetAttributes(const std::wstring& path, DWORD attributes) {
  return Retried(FaultSite::kChmod,
                 [&] { return ::SetFileAttributesW(path.c_str(), attributes) != 0; });
}

// GetSecurityInfo allocates the descriptor for LocalFree. `dacl` points inside it and must neither
// be freed separately nor used afterwards.
SecurityDescriptor::~SecurityDescriptor() {
  if (descriptor != nullptr) ::LocalFree(descriptor);
}

// Pass a fresh SecurityDescriptor, because the pointers are overwritten without freeing earlier
// ones. If the control bits cannot be read, `protected_dacl` keeps its value and the call still
// succeeds.
bool FileSecurity(HANDLE file, SecurityDescriptor& security) {
  return Retried(FaultSite::kStat, [&] {
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          &security.dacl, nullptr, &security.descriptor) != ERROR_SUCCESS) {
      return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(security.descriptor, &control, &revision)) {
      security.protected_dacl = (control & SE_DACL_PROTECTED) != 0;
    }
    return true;
  });
}

bool SetFileSecurity(HANDLE file, const SecurityDescriptor& security) {
  return Retried(FaultSite::kChmod, [&] {
    // One of the two protection flags is always passed, so the file takes on the protection state
    // held in `security` instead of keeping its own.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (security.protected_dacl ? PROTECTED_DACL_SECURITY_INFORMATION
                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, security.dacl,
                             nullptr) == ERROR_SUCCESS;
  });
}

DWORD Attributes(const std::wstring& path) {
  // INVALID_FILE_ATTRIBUTES is 0xFFFFFFFF, so adding one wraps a real failure to 0 as well. A
  // plain folder's 0x10 travels as 0x11 and is restored below.
  const DWORD attributes = Retried(FaultSite::kStat, [&] {
    // Offset by one, so that the seam's "failed" (0) stands apart from every real answer.
    return ::GetFileAttributesW(path.c_str()) + 1;
  });
  return attributes == 0 ? INVALID_FILE_ATTRIBUTES : attributes - 1;
}

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = Retried(FaultSite::kStat, [&] {
      return ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // A length that does not fit is the size required; the extra unit leaves room for the
    // terminator, and the loop asks again.
    path.resize(length + 1);
  }
}

DWORD LongestName(HANDLE handle) {
  DWORD longest = 0;
  const bool known = Retried(FaultSite::kStat, [&] {
    return ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, &longest, nullptr, nullptr,
                                           0) != 0;
  });
  return known ? longest : 0;
}

bool ReparseData(HANDLE handle, std::string& data) {
  // The buffer has the largest size reparse data can take, so one call suffices; it is then cut to
  // the bytes received, or to nothing on failure.
  data.assign(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  const bool done = Retried(FaultSite::kReadLink, [&] {
    return ::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                             static_cast<DWORD>(data.size()), &got, nullptr) != 0;
  });
  data.resize(done ? got : 0);
  return done;
}

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& found) {
  // The handle is kept outside the call, since Retried's zero result would be a null handle, not
  // the INVALID_HANDLE_VALUE that callers test for.
  HANDLE find = INVALID_HANDLE_VALUE;
  Retried(FaultSite::kOpen, [&] {
    find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
    return find != INVALID_HANDLE_VALUE;
  });
  return find;
}

// False means either the end of the listing or a failure; the last error tells them apart, with
// ERROR_NO_MORE_FILES for the end.
bool FindNext(HANDLE find, WIN32_FIND_DATAW& found) {
  return Retried(FaultSite::kRead, [&] { return ::FindNextFileW(find, &found) != 0; });
}

// Follows CloseHandle: the search handle is released even when a failure is injected.
bool FindClose(HANDLE find) {
  const int error_number = InjectedFault(FaultSite::kClose);
  const bool closed = ::FindClose(find);
  if (error_number != 0 && error_number != EINTR) {
    SetLastError(static_cast<DWORD>(InOutCodeFromErrno(error_number)));
    return false;
  }
  return closed;
}

bool MoveFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
  const bool done = Retried(FaultSite::kRename, [&] {
    // Write-through is added whatever the caller passes, so that the call does not return before
    // the move has reached the disk.
    return ::MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) != 0;
  });
  if (done && RecordingChanges()) RecordNames(FileSystemChange::Kind::kRename, from, &to);
  return done;
}

bool CreateHardLink(const std::wstring& link, const std::wstring& existing) {
  // Checked ahead of the seam, so a simulated lack of hard links fails the same way whatever fault
  // is set for kLink.
  if (SimulatedMissing(kHardLinks)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const bool done = Retried(FaultSite::kLink, [&] {
    return ::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr) != 0;
  });
  if (done && RecordingChanges()) {
    // The existing file goes in as the source and the new link as the destination, the reverse of
    // this function's parameter order.
    FileSystemChange change;
    change.kind = FileSystemChange::Kind::kLink;
    change.folder = IdentityOfPath(FolderOfPath(existing));
    change.name = NameOfPath(existing);
    change.to_folder = IdentityOfPath(FolderOfPath(link));
    change.to_name = NameOfPath(link);
    RecordChange(change);
  }
  return done;
}

bool DeleteFile(const std::wstring& path) {
  // The recorder names the folder before the name goes.
  const bool done = Retried(FaultSite::kUnlink, [&] { return ::DeleteFileW(path.c_str()) != 0; });
  if (done && RecordingChanges()) RecordNames(FileSystemChange::Kind::kUnlink, path, nullptr);
  return done;
}

// Shares the kOpen site with CreateFile and FindFirst.
bool CreateFolder(const std::wstring& path) {
  return Retried(FaultSite::kOpen, [&] { return ::CreateDirectoryW(path.c_str(), nullptr) != 0; });
}

// Shares the kUnlink site with DeleteFile. Windows removes only an empty folder.
bool RemoveFolder(const std::wstring& path) {
  return Retried(FaultSite::kUnlink, [&] { return ::RemoveDirectoryW(path.c_str()) != 0; });
}

}  // namespace kestrawin::win
