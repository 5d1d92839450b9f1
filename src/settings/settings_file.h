// Loads the window's ten choices from the settings file at start-up and saves them at each close.
// The file is "Kestrawin.ini" in the program's folder, section "Options"; a save changes only the
// lines of the ten keys and is never half-done on disk.
#pragma once

#include <string>

namespace kestrawin {

class SettingsControls;

// The settings file's full path: the program folder (the running executable's folder, with its
// trailing "/") followed by "Kestrawin.ini".
std::string SettingsFilePath();

// Reads the keys in their order and applies each at once. A missing file, section or key, or a
// value that is no integer where one is wanted, leaves the control as it is. Raises ERangeError for
// an empty Drive value and EInOutError for a drive or folder that cannot be entered; the load stops
// at that key. Never creates or changes the file.
void LoadSettings(SettingsControls& controls, const std::string& path);

// Writes all ten keys in their order. Raises EIniFileException("Unable to write to <path>") when
// the file cannot be written.
void SaveSettings(const SettingsControls& controls, const std::string& path);

}  // namespace kestrawin
