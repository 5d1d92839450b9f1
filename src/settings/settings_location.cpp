/*
 * Works out where the program keeps its files. RunningCopyFacts puts its questions to the system,
 * and the other functions work only from what they are handed, so a case can be tried by filling
 * in the struct by hand.
 */
#include "settings/settings_location.h"

#include "platform/file_ops.h"
#include "platform/user_folders.h"

namespace kestrawin {
namespace {

constexpr std::string_view kSettingsFolderName = "kestrawin";

}  // namespace

std::string SettingsFileLocation(const SettingsLocationFacts& facts) {
  // Either condition is enough: an installed copy with a settings file beside it uses that one.
  // The folder is joined with no separator, so it must already end in its delimiter.
  if (facts.settings_beside == FilePresence::kPresent || facts.copy != ProgramCopy::kInstalled) {
    return facts.program_folder + std::string(kSettingsFileName);
  }
  const std::string folder =
      WithTrailingDelimiter(UserConfigurationFolder(facts.config_home_variable, facts.home));
  return WithTrailingDelimiter(folder + std::string(kSettingsFolderName)) +
         std::string(kSettingsFileName);
}

std::string RunRecordLocation(const std::string& settings_path) {
  return FolderPart(settings_path) + std::string(kRunRecordFileName);
}

std::string FirstFolder(const SettingsLocationFacts& facts) {
  if (facts.copy != ProgramCopy::kInstalled || facts.home.empty()) return facts.program_folder;
  return WithTrailingDelimiter(facts.home);
}

SettingsLocationFacts RunningCopyFacts() {
  SettingsLocationFacts facts;
  // The folder comes first, as the two facts after it are found from it.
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
