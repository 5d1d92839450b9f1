// Where this copy of the program keeps its settings file. A copy that runs where it was built or
// unpacked keeps the file beside the program file, as does any copy that already has one there;
// an installed copy, whose folder belongs to the system, keeps it in the user's configuration
// folder, so that nothing is ever written under the installation prefix, not even by root.
#pragma once

#include <string>
#include <string_view>

#include "platform/program_path.h"

namespace kestrawin {

inline constexpr std::string_view kSettingsFileName = "Kestrawin.ini";
// The record of the last replace run, which lets it be put back, beside the settings file.
inline constexpr std::string_view kRunRecordFileName = "Kestrawin.lastrun";

enum class FilePresence { kAbsent, kPresent };

// What the location depends on, and nothing else: the rule below is a function of these alone.
struct SettingsLocationFacts {
  std::string program_folder;  // the program file's folder, with its trailing delimiter
  FilePresence settings_beside = FilePresence::kAbsent;  // a Kestrawin.ini in that folder
  ProgramCopy copy = ProgramCopy::kBuiltOrUnpacked;
  std::string config_home_variable;  // XDG_CONFIG_HOME as set; empty when unset
  std::string home;                  // the user's home folder; empty when unknown
};

// The settings file's full path. Beside the program (program_folder + "Kestrawin.ini") when a
// settings file is there already or the copy is not installed (a copy on Windows never is).
// Otherwise in the folder "kestrawin" of the user's configuration folder (user_folders.h's
// UserConfigurationFolder: XDG_CONFIG_HOME when it is an absolute path, else home + "/.config").
std::string SettingsFileLocation(const SettingsLocationFacts& facts);

// The record's full path for the settings file `settings_path`: in the same folder.
std::string RunRecordLocation(const std::string& settings_path);

// The folder the window opens in while the settings name none (a first start): the program
// folder for a copy that runs where it was built or unpacked; for an installed copy, whose folder
// belongs to the system, the user's home folder, or the program folder when no home is known.
// With its trailing delimiter.
std::string FirstFolder(const SettingsLocationFacts& facts);

// The facts of the running copy, asked of the system now.
SettingsLocationFacts RunningCopyFacts();

}  // namespace kestrawin
