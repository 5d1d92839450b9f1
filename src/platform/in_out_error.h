// Input/output failures carry a system error code in the program's own numbering (the Windows
// codes the messages are written for) and the message that belongs to that code.
#pragma once

#include <string>

#include "platform/failure.h"

namespace kestrawin {

// The codes, each named after what it is. A full disk gives the system's code 112 (its message
// is "I/O error 112"); the message "Disk full" belongs to the run-time library's code 101.
enum InOutCode : int {
  // Windows system error codes (the Windows name in the comment).
  kFileNotFound = 2,         // ERROR_FILE_NOT_FOUND
  kPathNotFound = 3,         // ERROR_PATH_NOT_FOUND, reported as "Invalid filename"
  kTooManyOpenFiles = 4,     // ERROR_TOO_MANY_OPEN_FILES
  kAccessDenied = 5,         // ERROR_ACCESS_DENIED
  kInvalidHandle = 6,        // ERROR_INVALID_HANDLE
  kNotEnoughMemory = 8,      // ERROR_NOT_ENOUGH_MEMORY
  kNotSameDevice = 17,       // ERROR_NOT_SAME_DEVICE
  kDeviceNotReady = 21,      // ERROR_NOT_READY
  kSharingViolation = 32,    // ERROR_SHARING_VIOLATION: held open by another program
  kLockViolation = 33,       // ERROR_LOCK_VIOLATION
  kFileExists = 80,          // ERROR_FILE_EXISTS
  kInvalidParameter = 87,    // ERROR_INVALID_PARAMETER
  kSystemDiskFull = 112,     // ERROR_DISK_FULL
  kFolderNotEmpty = 145,     // ERROR_DIR_NOT_EMPTY
  kFileTooLarge = 223,       // ERROR_FILE_TOO_LARGE
  kDeviceInOutError = 1117,  // ERROR_IO_DEVICE
  // The run-time library's own input/output codes.
  kRunTimeReadBeyondEnd = 100,
  kRunTimeDiskFull = 101,
  kRunTimeInvalidNumericInput = 106,
  // An errno that has no code of its own gives this plus the errno.
  kUnmappedErrnoBase = 10000,
};

// "File not found" (2), "Invalid filename" (3), "Too many open files" (4), "File access denied"
// (5), "Read beyond end of file" (100), "Disk full" (101), "Invalid numeric input" (106), else
// "I/O error <code>".
std::string InOutErrorMessage(int code);

// Maps a POSIX errno to the program's code by one table (see in_out_error.cpp); an errno that the
// table does not name gives kUnmappedErrnoBase + errno, so that it can still be read off the
// message.
int InOutCodeFromErrno(int error_number);

class EInOutError : public Exception {
 public:
  explicit EInOutError(int code) : Exception(InOutErrorMessage(code)), code_(code) {}
  int ErrorCode() const noexcept { return code_; }
  // Whether it says that the file or folder, or a folder on its path, is not there.
  bool NotThere() const noexcept { return code_ == kFileNotFound || code_ == kPathNotFound; }

 private:
  int code_;
};

// Raises EInOutError for the given errno value (mapped through InOutCodeFromErrno).
[[noreturn]] void RaiseErrno(int error_number);

// Raises EInOutError for a failed open of `path`: as RaiseErrno, except that ENOENT gives
// kPathNotFound when the folder part of the path does not exist, as a missing folder does on
// Windows.
[[noreturn]] void RaiseOpenError(const std::string& path, int error_number);

// Raises EInOutError(kPathNotFound) unless PathRefusal(path) accepts the path.
void CheckPathForOpen(const std::string& path);

}  // namespace kestrawin
