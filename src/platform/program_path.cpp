#include "platform/program_path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/file_ops.h"
#include "platform/in_out_error.h"

// The installed data folder, relative to the installed program's folder; the install rules set it
// from the folders they install into.
#ifndef KESTRAWIN_DATA_FROM_PROGRAM
#define KESTRAWIN_DATA_FROM_PROGRAM "../../share/kestrawin/"
#endif

namespace kestrawin {

std::string ProgramFilePath() {
  std::string path(PATH_MAX, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length < 0) RaiseErrno(errno);
  if (static_cast<std::size_t>(length) >= path.size()) RaiseErrno(ENAMETOOLONG);
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::string FolderOfFile(std::string_view file_path) {
  std::size_t slash = file_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(file_path.substr(0, slash + 1));
}

std::string ProgramFolder() {
  return FolderOfFile(ProgramFilePath());
}

ProgramCopy ProgramCopyIn(const std::string& program_folder) {
  return FileExists(program_folder + std::string(kInstalledMarkerName))
             ? ProgramCopy::kInstalled
             : ProgramCopy::kBuiltOrUnpacked;
}

namespace {

// `folder` (with its trailing "/") followed by `relative`, each leading "../" of which takes the
// folder's last name off rather than standing in the path. The program folder holds no links
// (the system reports it resolved), so this names the same folder as the path with "..".
std::string FolderBelow(std::string folder, std::string_view relative) {
  while (relative.starts_with("../") && folder.size() > 1) {
    folder.pop_back();
    folder.resize(folder.rfind('/') + 1);
    relative.remove_prefix(3);
  }
  return folder + std::string(relative);
}

}  // namespace

std::string ProgramDataFile(const std::string& program_folder, std::string_view name) {
  const std::string beside = program_folder + std::string(name);
  if (FileExists(beside)) return beside;
  return FolderBelow(program_folder, KESTRAWIN_DATA_FROM_PROGRAM) + std::string(name);
}

}  // namespace kestrawin
