// A folder's entries, each with its name and attribute bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrawin {

// Attribute bits of an entry. On POSIX: kAttrDirectory for a folder or a link to one, kAttrHidden
// for a name that begins with a dot, kAttrReadOnly for a file the user cannot write (only when
// asked for: it costs a system call per file), kAttrArchive for every other file, kAttrSymLink for
// a symbolic link, kAttrDevice for what is neither a file nor a folder (a pipe, a socket, a device:
// opening one to read text could block or have effects). kAttrSysFile and kAttrVolumeId never
// occur there.
enum FileAttribute : std::uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSysFile = 0x04,
  kAttrVolumeId = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyFile = 0x3F,
  kAttrDevice = 0x40,
  kAttrSymLink = 0x400,
};

struct FolderEntry {
  std::string name;
  std::uint32_t attributes = 0;
};

// The whole listing of the folder at `path` (see Folder::List), or nothing when the folder cannot
// be opened or listed.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::uint32_t wanted);

// The names of the subfolders that a folder list shows: every entry that is a folder or a link to
// one, save "." and ".." and those that carry the hidden or the system attribute (on POSIX: the
// names that begin with a dot), in the file system's order. Raises EInOutError as
// Folder::OpenPathOrRaise does when the folder cannot be opened, 5 when it cannot be listed.
std::vector<std::string> ListSubfolderNames(const std::string& folder);

}  // namespace kestrawin
