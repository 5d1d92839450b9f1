// Input/output failures carry a system error code in the program's own numbering (the Windows
// codes the messages are written for) and the message that belongs to that code.
#pragma once

#include <string>

#include "platform/failure.h"

namespace kestrawin {

// Codes that the program itself tests for.
enum InOutCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,  // reported as "Invalid filename"
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kSharingViolation = 32,
  kDiskFull = 112,
};

// "File not found" (2), "Invalid filename" (3), "Too many open files" (4), "File access denied"
// (5), "Read beyond end of file" (100), "Disk full" (101), "Invalid numeric input" (106), else
// "I/O error <code>".
std::string InOutErrorMessage(int code);

// Maps a POSIX errno to the program's code by one documented table (see in_out_error.cpp).
int InOutCodeFromErrno(int error_number);

class EInOutError : public Exception {
 public:
  explicit EInOutError(int code) : Exception(InOutErrorMessage(code)), code_(code) {}
  int ErrorCode() const noexcept { return code_; }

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
