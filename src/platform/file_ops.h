// Questions about paths as the user gives them, and the path's parts. Nothing here raises.
#pragma once

#include <string>

namespace kestrawin {

// Whether a file (not a folder) of that name exists; a link counts as what it points to.
bool FileExists(const std::string& path);
// Whether a folder of that name exists; a link counts as what it points to.
bool DirectoryExists(const std::string& path);

// Whether a path can be handed to the system whole: 0 when it can, else a nonzero reason (a path
// that holds a NUL byte, which the system would cut short there, or one too long for the system).
int PathRefusal(const std::string& path);

// The folder part of a path up to and including its last path delimiter, and the name after it.
std::string FolderPart(const std::string& path);
std::string NamePart(const std::string& path);
// The path with a path delimiter appended unless it already ends with one (an empty path gives
// the delimiter alone, the root).
std::string WithTrailingDelimiter(std::string path);

}  // namespace kestrawin
