// The program file's path on Linux: where /proc/self/exe leads.
#include "platform/program_path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/file_ops.h"
#include "platform/in_out_error.h"
#include "platform/posix/sys_calls.h"

namespace kestrawin {

std::string ProgramFilePath() {
  std::string path(PATH_MAX, '\0');
  ssize_t length = sys::ReadLink("/proc/self/exe", path.data(), path.size());
  if (length < 0) RaiseErrno(errno);
  // readlink cuts a longer target short without an error, so a result that fills the whole buffer
  // may be incomplete and is refused.
  if (static_cast<std::size_t>(length) >= path.size()) RaiseErrno(ENAMETOOLONG);
  path.resize(static_cast<std::size_t>(length));
  return path;
}

ProgramCopy ProgramCopyIn(const std::string& program_folder) {
  // Nothing is put between the folder and the marker's name, so one of them has to bring the
  // slash.
  return FileExists(program_folder + std::string(kInstalledMarkerName))
             ? ProgramCopy::kInstalled
             : ProgramCopy::kBuiltOrUnpacked;
}

}  // namespace kestrawin
