#include "platform/in_out_error.h"

#include <cerrno>

namespace kestrawin {

namespace {

struct CodeMessage {
  int code;
  const char* message;
};

// The codes that have a message of their own; every other code reads "I/O error <code>".
constexpr CodeMessage kMessages[] = {
    {kFileNotFound, "File not found"},
    {kPathNotFound, "Invalid filename"},
    {kTooManyOpenFiles, "Too many open files"},
    {kAccessDenied, "File access denied"},
    {kRunTimeReadBeyondEnd, "Read beyond end of file"},
    {kRunTimeDiskFull, "Disk full"},
    {kRunTimeInvalidNumericInput, "Invalid numeric input"},
};

struct ErrnoCode {
  int error_number;
  InOutCode code;
};

// POSIX errno to the program's codes: the Windows system error numbers that the messages were
// written for, so that a failure reads the same on every platform.
constexpr ErrnoCode kFromErrno[] = {
    {ENOENT, kFileNotFound},      {ENOTDIR, kPathNotFound},     {ENAMETOOLONG, kPathNotFound},
    {ELOOP, kPathNotFound},       {EMFILE, kTooManyOpenFiles},  {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},      {EPERM, kAccessDenied},       {EROFS, kAccessDenied},
    {EISDIR, kAccessDenied},      {EBADF, kInvalidHandle},      {ENOMEM, kNotEnoughMemory},
    {EXDEV, kNotSameDevice},      {ENXIO, kDeviceNotReady},     {ENODEV, kDeviceNotReady},
#ifdef ENOMEDIUM
    {ENOMEDIUM, kDeviceNotReady},
#endif
    {EBUSY, kSharingViolation},   {ETXTBSY, kSharingViolation}, {EAGAIN, kLockViolation},
    {EEXIST, kFileExists},        {EINVAL, kInvalidParameter},  {ENOSPC, kSystemDiskFull},
#ifdef EDQUOT
    {EDQUOT, kSystemDiskFull},
#endif
    {ENOTEMPTY, kFolderNotEmpty}, {EFBIG, kFileTooLarge},       {EIO, kDeviceInOutError},
};

}  // namespace

std::string InOutErrorMessage(int code) {
  for (const CodeMessage& entry : kMessages) {
    if (entry.code == code) return entry.message;
  }
  return "I/O error " + std::to_string(code);
}

int InOutCodeFromErrno(int error_number) {
  for (const ErrnoCode& entry : kFromErrno) {
    if (entry.error_number == error_number) return entry.code;
  }
  return kUnmappedErrnoBase + error_number;
}

void RaiseErrno(int error_number) {
  throw EInOutError(InOutCodeFromErrno(error_number));
}

}  // namespace kestrawin
