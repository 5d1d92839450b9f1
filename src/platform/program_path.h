// Where the running program file lies: its full path as the system reports it, and its folder.
// Both are asked of the system afresh at each call.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

// The running executable's full path (on Linux, what /proc/self/exe leads to; on Windows, what
// GetModuleFileNameW gives). Raises EInOutError when the system cannot tell, or, on Windows, when
// the path holds a character that the system's code page cannot hold.
std::string ProgramFilePath();

// The folder of a file path: the path cut after its last path delimiter, with that delimiter left
// on the end ("/opt/kestrawin/Kestrawin" gives "/opt/kestrawin/"; on Windows, where "\", "/" and
// a drive's ":" are delimiters, "D:\Utilities\tool.exe" gives "D:\Utilities\" and "D:tool.exe"
// gives "D:"); empty when the path holds no delimiter.
std::string FolderOfFile(std::string_view file_path);

// FolderOfFile(ProgramFilePath()).
std::string ProgramFolder();

}  // namespace kestrawin
