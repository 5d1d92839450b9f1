// The facts about the user that an installed copy needs to place its per-user files: the
// configuration folder named by the environment, and the home folder. Both are read afresh at
// each call; neither creates anything.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

// XDG_CONFIG_HOME as the environment holds it; empty when it is unset, and always on Windows,
// where the program keeps its settings beside itself. The value is not checked: the caller
// decides what a relative or empty value means.
std::string ConfigHomeVariable();

// The user's home folder: HOME when it holds an absolute path, else the folder that the system's
// user database gives the user running the program; empty when neither names an absolute folder.
// On Windows: USERPROFILE, empty when unset or when the code page cannot hold it.
std::string HomeFolder();

// The user's configuration folder by the XDG base directory rules, from the two facts above:
// `config_home_variable` when it is an absolute path (a relative or empty one is ignored), else
// `home` + "/.config", an unknown home counting as "/"; no trailing "/" save for the root itself
// ("/xdg//" gives "/xdg"). On Windows, where no copy is installed and the rules do not apply,
// `home` as it is given.
std::string UserConfigurationFolder(std::string_view config_home_variable, std::string_view home);

}  // namespace kestrawin
