// The process's working folder, asked of the system afresh at each call.
#pragma once

#include <string>

namespace kestrawin {

// The working folder's full path, as the system spells it ("/home/ann/texts", "C:\Texts"); empty
// when the system cannot tell (the folder was removed, say, or on Windows its path holds a
// character that the system's code page cannot hold).
std::string WorkingFolder();

}  // namespace kestrawin
