#include "platform/folder_enum.h"
#include "platform/sys_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.h"

namespace kestrawin {

namespace {

// What a mode's file type makes of an entry: a folder, a file, or something that is neither.
std::uint32_t KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return kAttrDirectory;
  if (S_ISREG(mode)) return kAttrArchive;
  return kAttrDevice;
}

// A link counts as what it leads to; a link that leads nowhere as a file (opening it then fails
// as for a missing file).
std::uint32_t KindBehindLink(int folder_fd, const char* name) {
  struct stat info;
  if (sys::FStatAt(folder_fd, name, &info, 0) != 0) return kAttrSymLink | kAttrArchive;
  return kAttrSymLink | KindOfMode(info.st_mode);
}

// The kind of entry from d_type; a stat only where the file system leaves that open.
std::uint32_t KindBits(int folder_fd, const dirent& found) {
  switch (found.d_type) {
    case DT_DIR:
      return kAttrDirectory;
    case DT_REG:
      return kAttrArchive;
    case DT_LNK:
      return KindBehindLink(folder_fd, found.d_name);
    case DT_UNKNOWN:
      break;
    default:  // pipes, sockets, devices
      return kAttrDevice;
  }
  struct stat info;
  if (sys::FStatAt(folder_fd, found.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return kAttrArchive;
  if (S_ISLNK(info.st_mode)) return KindBehindLink(folder_fd, found.d_name);
  return KindOfMode(info.st_mode);
}

std::uint32_t AttributesOf(int folder_fd, const dirent& found, std::uint32_t wanted) {
  std::uint32_t attributes = KindBits(folder_fd, found);
  if (found.d_name[0] == '.') attributes |= kAttrHidden;
  if ((wanted & kAttrReadOnly) && !(attributes & kAttrDirectory) &&
      faccessat(folder_fd, found.d_name, W_OK, 0) != 0) {
    attributes |= kAttrReadOnly;
  }
  return attributes;
}

}  // namespace

EnumStep FolderEnumeration::First(const std::string& folder, std::uint32_t wanted,
                                  FolderEntry& entry) {
  Close();
  if (folder.empty() || PathRefusal(folder) != 0) return EnumStep::kFailed;
  dir_ = sys::OpenDir(folder.c_str());
  if (dir_ == nullptr) return EnumStep::kFailed;
  wanted_ = wanted;
  return Next(entry);
}

EnumStep FolderEnumeration::Next(FolderEntry& entry) {
  if (dir_ == nullptr) return EnumStep::kFailed;
  DIR* dir = static_cast<DIR*>(dir_);
  errno = 0;
  const dirent* found = sys::ReadDir(dir);
  if (found == nullptr) return errno == 0 ? EnumStep::kNoMore : EnumStep::kFailed;
  entry.name.assign(found->d_name);
  entry.attributes = AttributesOf(dirfd(dir), *found, wanted_);
  return EnumStep::kEntry;
}

void FolderEnumeration::Close() {
  if (dir_ == nullptr) return;
  closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder,
                                                   std::uint32_t wanted) {
  FolderEnumeration enumeration;
  FolderEntry entry;
  EnumStep step = enumeration.First(folder, wanted, entry);
  if (step == EnumStep::kFailed) return std::nullopt;
  std::vector<FolderEntry> entries;
  for (; step == EnumStep::kEntry; step = enumeration.Next(entry)) entries.push_back(entry);
  return entries;
}

}  // namespace kestrawin
