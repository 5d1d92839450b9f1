/*
 * Opens a file for reading, checks that it is an ordinary file on a disk, and reads it at given
 * offsets. OpenPath opens a path and hands the handle to Adopt, which checks it and records its
 * identity, stamp, attributes and access time as they are then. StampNow asks the handle again, so
 * its result can be compared with the recorded stamp. After Close, ReadAt and StampNow raise
 * kInvalidHandle, while Birth answers with a default value.
 */
#include "platform/input_file.h"

#include <utility>

#include "platform/in_out_error.h"
#include "platform/windows/file_status.h"
#include "platform/windows/last_error.h"
#include "platform/windows/native_path.h"
#include "platform/windows/sys_calls.h"

namespace kestrawin {

namespace win {

// The reparse attribute alone does not make a link: the tag, read only when the attribute is set,
// decides through IsLinkTag.
bool IsLink(HANDLE handle, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    RaiseLastError();
  }
  return IsLinkTag(tag.ReparseTag);
}

FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!FileInformation(handle, info)) RaiseLastError();
  return IdentityOf(info);
}

FileStamp StampOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  // The change time is not in `info`.
  FILE_BASIC_INFO basic;
  if (!BasicInformation(handle, basic)) RaiseLastError();
  // Windows gives the size in two 32-bit halves: high 1 and low 5 make 4294967301. The high half
  // is widened first, because shifting a 32-bit value by 32 is undefined.
  const std::int64_t size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  return FileStamp{size, Nanoseconds(basic.LastWriteTime.QuadPart),
                   Nanoseconds(basic.ChangeTime.QuadPart),
                   static_cast<std::int64_t>(info.nNumberOfLinks)};
}

FileStamp StampOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!FileInformation(handle, info)) RaiseLastError();
  return StampOf(handle, info);
}

}  // namespace win

namespace {

HANDLE Handle(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

void InputFile::CloseQuietly(std::intptr_t native) noexcept {
  win::CloseHandle(Handle(native));
}

InputFile InputFile::Adopt(std::intptr_t native) {
  InputFile file;
  // Stored before the checks, so `file` already holds the handle when one of them throws.
  file.native_ = native;
  const HANDLE handle = Handle(native);
  // Only a file on a disk is kept open: a folder, a pipe or a device is no text file.
  if (GetFileType(handle) != FILE_TYPE_DISK) throw EInOutError(kAccessDenied);
  BY_HANDLE_FILE_INFORMATION info;
  if (!win::FileInformation(handle, info)) RaiseLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw EInOutError(kAccessDenied);
  if (win::IsLink(handle, info.dwFileAttributes)) throw EInOutError(kPathNotFound);
  file.identity_ = win::IdentityOf(info);
  file.stamp_ = win::StampOf(handle, info);
  // The attributes that a copy takes over: read-only, hidden, system, archive and the like.
  file.permissions_ = info.dwFileAttributes &
                      (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  file.accessed_ns_ = win::Nanoseconds(info.ftLastAccessTime);
  return file;
}

bool OpenFilesHoldTheirNames() {
  return true;
}

InputFile InputFile::OpenPath(const std::string& path) {
  CheckPathForOpen(path);
  const std::wstring system_path = SystemPath(path);
  if (system_path.empty()) throw EInOutError(kPathNotFound);
  const HANDLE handle = win::CreateFile(system_path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN);
  // The error is read straight after the failed call, before another call can replace it.
  if (handle == INVALID_HANDLE_VALUE) RaiseLastError();
  return Adopt(reinterpret_cast<std::intptr_t>(handle));
}

std::size_t InputFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size) const {
  if (native_ == kClosed) throw EInOutError(kInvalidHandle);
  return win::ReadWhole(Handle(native_), buffer, size, offset);
}

FileStamp InputFile::StampNow() const {
  if (native_ == kClosed) throw EInOutError(kInvalidHandle);
  return win::StampOfHandle(Handle(native_));
}

FileBirth InputFile::Birth() const {
  FileBirth birth;
  FILE_BASIC_INFO basic;
  // A failed query raises nothing here: born_ns just keeps its default.
  if (native_ != kClosed && win::BasicInformation(Handle(native_), basic)) {
    birth.born_ns = win::Nanoseconds(basic.CreationTime.QuadPart);
  }
  return birth;
}

void InputFile::Close() {
  if (native_ == kClosed) return;
  // The handle is marked closed before CloseHandle runs, so after a failure that raises here,
  // another Close does not close the same handle twice.
  if (!win::CloseHandle(Handle(std::exchange(native_, kClosed)))) RaiseLastError();
}

}  // namespace kestrawin
