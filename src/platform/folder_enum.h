// Folder enumeration in three steps, first, next and close, giving each entry's name and
// attribute bits. Failure to start or to go on is reported, never raised.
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

enum class EnumStep { kEntry, kNoMore, kFailed };

class FolderEnumeration {
 public:
  FolderEnumeration() = default;
  FolderEnumeration(const FolderEnumeration&) = delete;
  FolderEnumeration& operator=(const FolderEnumeration&) = delete;
  ~FolderEnumeration() { Close(); }

  // Starts listing `folder` (with or without a trailing "/"). Every entry is listed, "." and ".."
  // included. `wanted` is a set of FileAttribute bits; on POSIX it only decides whether
  // kAttrReadOnly is worked out. kFailed when the folder is missing, unreadable or too long a path.
  EnumStep First(const std::string& folder, std::uint32_t wanted, FolderEntry& entry);
  EnumStep Next(FolderEntry& entry);
  void Close();

 private:
  void* dir_ = nullptr;  // DIR*
  std::uint32_t wanted_ = 0;
};

// The whole listing of a folder, in the file system's order, or nothing when it cannot be started.
// An enumeration that fails part-way gives the entries listed until then.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::uint32_t wanted);

}  // namespace kestrawin
