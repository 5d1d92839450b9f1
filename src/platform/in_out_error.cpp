#include "platform/in_out_error.h"

#include <cerrno>

namespace kestrawin {

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

// POSIX errno to the program's codes. The codes are the Windows system error numbers that the
// messages were written for, so a failure reads the same on every platform.
//
//   errno                          code   meaning of the code
//   ENOENT                            2   file not found
//   ENOTDIR, ENAMETOOLONG, ELOOP      3   path not found ("Invalid filename")
//   EMFILE, ENFILE                    4   too many open files
//   EACCES, EPERM, EROFS, EISDIR      5   access denied
//   EBADF                             6   invalid handle
//   ENOMEM                            8   not enough memory
//   EXDEV                            17   not the same device
//   ENXIO, ENODEV, ENOMEDIUM         21   device not ready
//   EBUSY, ETXTBSY                   32   sharing violation (held open by another program)
//   EAGAIN                           33   lock violation
//   EEXIST                           80   file exists
//   EINVAL                           87   invalid parameter
//   ENOSPC, EDQUOT                  112   disk full
//   ENOTEMPTY                       145   folder not empty
//   EFBIG                           223   file too large
//   EIO                            1117   device input/output error
//   any other errno e        10000 + e   (so the errno can still be read off the message)
int InOutCodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EXDEV:
      return 17;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 21;
    case EBUSY:
    case ETXTBSY:
      return 32;
    case EAGAIN:
      return 33;
    case EEXIST:
      return 80;
    case EINVAL:
      return 87;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return 112;
    case ENOTEMPTY:
      return 145;
    case EFBIG:
      return 223;
    case EIO:
      return 1117;
    default:
      return 10000 + error_number;
  }
}

void RaiseErrno(int error_number) {
  throw EInOutError(InOutCodeFromErrno(error_number));
}

}  // namespace kestrawin
