#include "platform/folder_enum.h"

#include "platform/folder.h"

namespace kestrawin {

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder,
                                                   std::uint32_t wanted) {
  const std::optional<Folder> open = Folder::OpenPath(folder);
  if (!open) return std::nullopt;
  return open->List(wanted);
}

}  // namespace kestrawin
