// The file-system operations the engine relies on. Each reports success or failure and never
// raises; after a failure, LastOsError() gives the errno of the call that failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrawin {

// The errno left by the last failed operation of this header on this thread.
int LastOsError();

// Whether a file (not a folder) of that name exists; a link counts as what it points to.
bool FileExists(const std::string& path);
// Whether a folder of that name exists; a link counts as what it points to.
bool DirectoryExists(const std::string& path);
// Deletes a file (a link itself, never its target).
bool DeleteFile(const std::string& path);
// Renames a file within its folder. Fails, and replaces nothing, when the new name exists.
bool RenameFile(const std::string& from, const std::string& to);
// The way RenameFile goes where the file system has no rename that refuses to replace: a hard
// link under the new name, then removal of the old one. Public so that it can be tested anywhere.
bool RenameFileByLink(const std::string& from, const std::string& to);

// Whether a path can be handed to the system whole: 0 when it can, else the errno to report,
// EINVAL for a path that holds a NUL byte (the system would cut it short there) and ENAMETOOLONG
// for one of PATH_MAX bytes or more. Every operation here checks its paths this way first.
int PathRefusal(const std::string& path);

// Identity of a file or folder: the same object, by whatever name it is reached, gives the same
// identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// Follows links. Empty when the object cannot be reached.
std::optional<FileIdentity> IdentifyPath(const std::string& path);
std::optional<FileIdentity> IdentifyDescriptor(int fd);

// Permission bits (the 0777 part of the mode) of an open file; -1 on failure. Set-id and sticky
// bits are left out on purpose: they must not pass to a copy owned by whoever runs the program.
int PermissionBits(int fd);

// Whether the path is a symbolic link (not followed).
bool IsSymbolicLink(const std::string& path);
// The path a link finally leads to, made absolute with every link resolved; empty on failure.
std::string ResolvedPath(const std::string& path);

// The folder part of a path up to and including its last "/", and the name after it.
std::string FolderPart(const std::string& path);
std::string NamePart(const std::string& path);

}  // namespace kestrawin
