// The failures of opening a file, which need the file layer to tell a missing file from a missing
// folder (declared in in_out_error.h).
#include <cerrno>

#include "platform/file_ops.h"
#include "platform/in_out_error.h"

namespace kestrawin {

void RaiseOpenError(const std::string& path, int error_number) {
  if (error_number == ENOENT) {
    const std::string folder = FolderPart(path);
    if (!folder.empty() && !DirectoryExists(folder)) throw EInOutError(kPathNotFound);
  }
  RaiseErrno(error_number);
}

void CheckPathForOpen(const std::string& path) {
  if (PathRefusal(path) != 0) throw EInOutError(kPathNotFound);
}

}  // namespace kestrawin
