// Questions about paths as the user gives them, and the path's parts. Nothing here raises.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

// Whether a file (not a folder) of that name exists; a link counts as what it points to.
bool FileExists(const std::string& path);
// Whether a folder of that name exists; a link counts as what it points to.
bool DirectoryExists(const std::string& path);

// Whether a path can be handed to the system whole: 0 when it can, else a nonzero reason (a path
// that holds a NUL byte, which the system would cut short there, or one too long for the system).
int PathRefusal(const std::string& path);

// The folder part of a path up to and including its last path delimiter (path_delimiter.h: "/" on
// POSIX; "\", "/" and a drive's ":" on Windows), and the name after it; FolderPart is empty and
// NamePart the whole path when the path holds no delimiter. "/opt/k/Kestrawin" gives "/opt/k/"
// and "Kestrawin"; on Windows "D:\Texts\a.txt" gives "D:\Texts\" and "D:a.txt" gives "D:".
std::string FolderPart(std::string_view path);
std::string NamePart(std::string_view path);
// The path with the system's delimiter appended unless it already ends with a path delimiter
// (an empty path gives the delimiter alone, the root).
std::string WithTrailingDelimiter(std::string path);

}  // namespace kestrawin
