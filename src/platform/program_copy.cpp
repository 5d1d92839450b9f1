#include "platform/file_ops.h"
#include "platform/program_path.h"

// The installed data folder, relative to the installed program's folder; the install rules set it
// from the folders they install into.
#ifndef KESTRAWIN_DATA_FROM_PROGRAM
#define KESTRAWIN_DATA_FROM_PROGRAM "../../share/kestrawin/"
#endif

namespace kestrawin {

namespace {

// `folder` (with its trailing delimiter) followed by `relative`, each leading "../" of which takes
// the folder's last name off rather than standing in the path. The program folder holds no links
// (the system reports it resolved), so this names the same folder as the path with "..".
std::string FolderBelow(std::string folder, std::string_view relative) {
  while (relative.starts_with("../") && folder.size() > 1) {
    folder.resize(FolderPart(std::string_view(folder).substr(0, folder.size() - 1)).size());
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
