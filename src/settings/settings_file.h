// Loads the window's ten choices from the settings file at start-up and saves them at each close.
// The file is "Kestrawin.ini", section "Options", beside the program or, for an installed copy, in
// the user's configuration folder (settings_location.h); a save changes only the lines of the ten
// keys.
#pragma once

#include <string>

namespace kestrawin {

class SettingsControls;

// The settings file's full path for the running copy: SettingsFileLocation(RunningCopyFacts()).
std::string SettingsFilePath();

// Reads the keys in their order and applies each at once. A missing file, section or key, or a
// value that is no integer where one is wanted, leaves the control as it is. An ActionIndex that
// names no item of the Actions group (-1 included) selects display only; a LineChgIndex is
// brought into -1..1. A missing Drive or Directory key gives `program_folder` (with its trailing
// "/"). An empty Drive value (ERangeError) or a drive or folder that cannot be entered
// (EInOutError) leaves its control as it was and keeps no later key from loading: the first such
// failure is raised when every key has been applied. The file is read once, at the start; the
// load never creates or changes it.
void LoadSettings(SettingsControls& controls, const std::string& path,
                  const std::string& program_folder);
// The same with the settings file's own folder as the program folder, as for a portable copy.
void LoadSettings(SettingsControls& controls, const std::string& path);

// Writes all ten keys in their order, changing no other line of the file; a missing folder of the
// file is made first (the user's configuration folder, at an installed copy's first save). All or
// nothing: the file is replaced in one step, or, when it cannot be written (read-only file, a
// folder that cannot be made, full disk, a value with a line break), is left exactly as it was
// and EIniFileException("Unable to write to <path>") is raised. Where only the folder refuses
// writes, the file is written in place (WriteProfileStrings says what a crash can leave then).
void SaveSettings(const SettingsControls& controls, const std::string& path);

}  // namespace kestrawin
