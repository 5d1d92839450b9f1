// Folder paths as a folder list shows them: one normal form for every way of naming a folder,
// and the folders from the root down to it. Nothing here asks the file system, save for the
// working folder that a relative path starts from, and nothing raises.
#pragma once

#include <string>
#include <vector>

namespace kestrawin {

// The absolute, normal form of a folder path: a relative path is taken from the working folder
// (on Windows "D:texts" from the current folder of drive D), "." and ".." are resolved by name,
// repeated delimiters are merged and "/" becomes "\" on Windows, and no delimiter ends it except
// at a root ("/" on POSIX; "C:\" or "\\server\share\" on Windows). "/a/./b/../c/" gives "/a/c".
std::string NormalFolderPath(const std::string& path);

// One folder on the way from the root: its full path, and the text a list shows for it (the
// root as it is written, every other folder by its last name).
struct FolderStep {
  std::string path;
  std::string name;
};

// The folders from the root down to `folder` (a NormalFolderPath), the root first and `folder`
// last: "/home/ann" gives "/", "/home", "/home/ann"; "C:\Texts" gives "C:\", "C:\Texts".
std::vector<FolderStep> FoldersFromTheRoot(const std::string& folder);

}  // namespace kestrawin
