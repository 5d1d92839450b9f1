// The Windows API calls of the file layer, the one place they are made. Each passes first through
// the fault-injection seam: a call that the seam fails sets the thread's last error to the
// program's code for the injected error number (the Windows error that the message is written
// for) and fails as the real call would, so tests drive the same failure paths on Windows as on
// POSIX. An injected EINTR makes the call again, as the POSIX seam does. Calls that change the
// file system report the change to the seam's recorder when a test records. For the platform's
// own sources only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fault_injection.h"

// windows.h names these after its ANSI or wide functions; the program has functions of its own
// that share the names.
#undef CopyFile
#undef DeleteFile
#undef MoveFile

namespace kestrawin::win {

// Whether the seam fails the current call at `site`; sets the last error when it does.
bool Injected(FaultSite site);

// Opens or creates with CreateFileW; INVALID_HANDLE_VALUE on failure. Creating a new file (with
// CREATE_NEW) is recorded.
HANDLE CreateFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags);
// A failed close still releases the handle.
bool CloseHandle(HANDLE handle);
bool ReadFileAt(HANDLE file, void* buffer, DWORD size, std::int64_t offset, DWORD& got);
bool ReadFile(HANDLE file, void* buffer, DWORD size, DWORD& got);
// Reads up to `size` bytes from `offset`, as many as there are before the end of the file, in as
// many calls as that takes. Raises EInOutError.
std::size_t ReadWhole(HANDLE file, char* buffer, std::size_t size, std::int64_t offset);
bool WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD& put);
bool WriteFileAt(HANDLE file, const void* buffer, DWORD size, std::int64_t offset, DWORD& put);
// Cuts or extends the file to `size` bytes.
bool SetFileSize(HANDLE file, std::int64_t size);
bool FlushFile(HANDLE file);
// The folder's flush: its entries, which the renames changed.
bool FlushFolder(HANDLE folder);

bool FileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info);
bool BasicInformation(HANDLE handle, FILE_BASIC_INFO& info);
bool SetBasicInformation(HANDLE handle, const FILE_BASIC_INFO& info);
bool SetAttributes(const std::wstring& path, DWORD attributes);

// A file's discretionary access control list, as the system hands it out.
struct SecurityDescriptor {
  SecurityDescriptor() = default;
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  ~SecurityDescriptor();
  PSECURITY_DESCRIPTOR descriptor = nullptr;  // owns what `dacl` points into
  PACL dacl = nullptr;
  bool protected_dacl = false;  // inherits nothing from its folder
};
// The access control list of an open file (opened with READ_CONTROL).
bool FileSecurity(HANDLE file, SecurityDescriptor& security);
// Sets it on an open file (opened with WRITE_DAC): its own entries, and the folder's inherited
// ones unless it is protected.
bool SetFileSecurity(HANDLE file, const SecurityDescriptor& security);
// GetFileAttributesW; INVALID_FILE_ATTRIBUTES on failure.
DWORD Attributes(const std::wstring& path);
// The final path of an open object, in the "\\?\" form; empty on failure.
std::wstring FinalPath(HANDLE handle);
// The longest name the object's volume takes, in UTF-16 units; 0 when it cannot tell.
DWORD LongestName(HANDLE handle);
// The text of a symbolic link or junction, as DeviceIoControl gives its reparse data.
bool ReparseData(HANDLE handle, std::string& data);

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& found);
bool FindNext(HANDLE find, WIN32_FIND_DATAW& found);
bool FindClose(HANDLE find);

// MoveFileExW with `flags`; MOVEFILE_REPLACE_EXISTING replaces `to`.
bool MoveFile(const std::wstring& from, const std::wstring& to, DWORD flags);
bool CreateHardLink(const std::wstring& link, const std::wstring& existing);
bool DeleteFile(const std::wstring& path);
bool CreateFolder(const std::wstring& path);
bool RemoveFolder(const std::wstring& path);

}  // namespace kestrawin::win
