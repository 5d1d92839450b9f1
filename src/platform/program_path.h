// Where the running program file lies: its full path as the system reports it, and its folder.
// Both are asked of the system afresh at each call.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

// The running executable's full path (on Linux, what /proc/self/exe leads to). Raises
// EInOutError when the system cannot tell.
std::string ProgramFilePath();

// The folder of a file path: the path cut after its last "/", with that "/" left on the end
// ("/opt/kestrawin/Kestrawin" gives "/opt/kestrawin/"); empty when the path holds no "/".
std::string FolderOfFile(std::string_view file_path);

// FolderOfFile(ProgramFilePath()).
std::string ProgramFolder();

}  // namespace kestrawin
