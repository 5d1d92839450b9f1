// The facts about the user that an installed copy needs to place its per-user files: the
// configuration folder named by the environment, and the home folder. Both are read afresh at
// each call; neither creates anything.
#pragma once

#include <string>

namespace kestrawin {

// XDG_CONFIG_HOME as the environment holds it; empty when it is unset, and always on Windows,
// where the program keeps its settings beside itself. The value is not checked: the caller
// decides what a relative or empty value means.
std::string ConfigHomeVariable();

// The user's home folder: HOME when it holds an absolute path, else the folder that the system's
// user database gives the user running the program; empty when neither names an absolute folder.
// On Windows: USERPROFILE, empty when unset or when the code page cannot hold it.
std::string HomeFolder();

}  // namespace kestrawin
