#include "settings/settings_location.h"

#include "platform/file_ops.h"
#include "platform/user_folders.h"

namespace kestrawin {
namespace {

constexpr std::string_view kSettingsFolderName = "kestrawin";

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// The user's configuration folder, without a trailing "/" (save for "/" itself).
std::string ConfigurationFolder(const SettingsLocationFacts& facts) {
  if (facts.config_home_variable.starts_with('/')) {
    return WithoutTrailingSlashes(facts.config_home_variable);
  }
  const std::string home = facts.home.starts_with('/') ? WithoutTrailingSlashes(facts.home) : "/";
  return (home == "/" ? std::string() : home) + "/.config";
}

}  // namespace

std::string SettingsFileLocation(const SettingsLocationFacts& facts) {
  if (facts.settings_beside == FilePresence::kPresent || facts.copy != ProgramCopy::kInstalled) {
    return facts.program_folder + std::string(kSettingsFileName);
  }
  std::string folder = ConfigurationFolder(facts);
  if (folder != "/") folder += '/';
  return folder + std::string(kSettingsFolderName) + "/" + std::string(kSettingsFileName);
}

SettingsLocationFacts RunningCopyFacts() {
  SettingsLocationFacts facts;
  facts.program_folder = ProgramFolder();
  facts.settings_beside = FileExists(facts.program_folder + std::string(kSettingsFileName))
                              ? FilePresence::kPresent
                              : FilePresence::kAbsent;
  facts.copy = ProgramCopyIn(facts.program_folder);
  facts.config_home_variable = ConfigHomeVariable();
  facts.home = HomeFolder();
  return facts;
}

}  // namespace kestrawin
