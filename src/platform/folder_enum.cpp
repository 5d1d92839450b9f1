/*
 * Lists a folder given by its path, in two ways on top of Folder: one gives no value on failure,
 * the other raises EInOutError and keeps just the names of visible subfolders.
 */
#include "platform/folder_enum.h"

#include "platform/folder.h"
#include "platform/in_out_error.h"

namespace kestrawin {

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder,
                                                   std::uint32_t wanted) {
  const std::optional<Folder> open = Folder::OpenPath(folder);
  if (!open) return std::nullopt;
  return open->List(wanted);
}

std::vector<std::string> ListSubfolderNames(const std::string& folder) {
  // The mask is 0x3F without 0x01, so 0x3E: the filter below never looks at the read-only bit, and
  // on POSIX asking for it would cost a system call per file.
  const std::optional<std::vector<FolderEntry>> entries =
      Folder::OpenPathOrRaise(folder).List(kAttrAnyFile & ~kAttrReadOnly);
  if (!entries) throw EInOutError(kAccessDenied);
  std::vector<std::string> names;
  for (const FolderEntry& entry : *entries) {
    if (!(entry.attributes & kAttrDirectory) || (entry.attributes & (kAttrHidden | kAttrSysFile))) {
      continue;
    }
    if (entry.name == "." || entry.name == "..") continue;
    names.push_back(entry.name);
  }
  return names;
}

}  // namespace kestrawin
