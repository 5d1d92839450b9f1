#include "settings/settings_file.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/failure.h"
#include "platform/ini_profile.h"
#include "platform/program_path.h"
#include "settings/profile_integer.h"
#include "settings/settings_controls.h"
#include "settings/settings_location.h"

namespace kestrawin {
namespace {

constexpr std::string_view kSection = "Options";

// The ten keys, in the order in which they are both read and written.
constexpr std::string_view kDriveKey = "Drive";
constexpr std::string_view kDirectoryKey = "Directory";
constexpr std::string_view kFindKey = "Find";
constexpr std::string_view kReplaceKey = "ReplaceWith";
constexpr std::string_view kMaskKey = "Mask";
constexpr std::string_view kRecurseKey = "Recurse";
constexpr std::string_view kMatchCaseKey = "MatchCase";
constexpr std::string_view kBackupKey = "Backup";
constexpr std::string_view kActionIndexKey = "ActionIndex";
constexpr std::string_view kLineChangeIndexKey = "LineChgIndex";

constexpr int kActionItemCount = 3;
constexpr int kLineChangeItemCount = 2;

std::string YesNoText(bool checked) {
  return checked ? "1" : "0";
}

// A stored yes/no value: 0 is not checked, any other integer checked, anything else missing.
bool ReadYesNo(const IniDocument& file, std::string_view key, bool current) {
  std::optional<std::int32_t> value =
      ParseProfileInteger(file.Read(kSection, key, YesNoText(current)));
  return value ? *value != 0 : current;
}

// Below -1 becomes -1 (no item); from the item count upwards, the last item.
int ClampItemIndex(std::int32_t index, int item_count) {
  if (index < -1) return -1;
  if (index >= item_count) return item_count - 1;
  return index;
}

int ReadItemIndex(const IniDocument& file, std::string_view key, int current, int item_count) {
  std::optional<std::int32_t> value =
      ParseProfileInteger(file.Read(kSection, key, std::to_string(current)));
  return value ? ClampItemIndex(*value, item_count) : current;
}

// Only the first character of a stored drive counts; an empty value is out of range.
void ApplyDrive(SettingsControls& controls, const std::string& value) {
  if (value.empty()) throw ERangeError();
  controls.ApplyDriveLetter(value.front());
}

std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// A folder with or without its trailing "/" names the same folder.
bool NamesSameFolder(std::string_view a, std::string_view b) {
  return WithoutTrailingSlashes(a) == WithoutTrailingSlashes(b);
}

void ApplyFolder(SettingsControls& controls, const std::string& value) {
  if (value.empty() || NamesSameFolder(value, controls.Directory())) return;
  controls.ApplyDirectory(value);
}

void LoadTexts(SettingsControls& controls, const IniDocument& file) {
  controls.SetFindText(file.Read(kSection, kFindKey, controls.FindText()));
  controls.SetReplaceText(file.Read(kSection, kReplaceKey, controls.ReplaceText()));
  controls.SetMaskText(file.Read(kSection, kMaskKey, controls.MaskText()));
}

void LoadBoxes(SettingsControls& controls, const IniDocument& file) {
  controls.SetRecurse(ReadYesNo(file, kRecurseKey, controls.Recurse()));
  controls.SetMatchCase(ReadYesNo(file, kMatchCaseKey, controls.MatchCase()));
  controls.SetBackup(ReadYesNo(file, kBackupKey, controls.Backup()));
}

// An index equal to the group's own changes nothing and runs no click handler.
void LoadItemIndexes(SettingsControls& controls, const IniDocument& file) {
  const int action = controls.ActionIndex();
  const int action_read = ReadItemIndex(file, kActionIndexKey, action, kActionItemCount);
  if (action_read != action) controls.SetActionIndex(action_read);

  const int line_change = controls.LineChangeIndex();
  const int line_change_read =
      ReadItemIndex(file, kLineChangeIndexKey, line_change, kLineChangeItemCount);
  if (line_change_read != line_change) controls.SetLineChangeIndex(line_change_read);
}

}  // namespace

std::string SettingsFilePath() {
  return SettingsFileLocation(RunningCopyFacts());
}

void LoadSettings(SettingsControls& controls, const std::string& path) {
  LoadSettings(controls, path, FolderOfFile(path));
}

void LoadSettings(SettingsControls& controls, const std::string& path,
                  const std::string& program_folder) {
  const IniDocument file = LoadIniDocument(path);
  ApplyDrive(controls, file.Read(kSection, kDriveKey, program_folder.substr(0, 1)));
  ApplyFolder(controls, file.Read(kSection, kDirectoryKey, program_folder));
  LoadTexts(controls, file);
  LoadBoxes(controls, file);
  LoadItemIndexes(controls, file);
}

void SaveSettings(const SettingsControls& controls, const std::string& path) {
  const ProfileValue values[] = {
      {std::string(kDriveKey), controls.DriveLetter()},
      {std::string(kDirectoryKey), controls.Directory()},
      {std::string(kFindKey), controls.FindText()},
      {std::string(kReplaceKey), controls.ReplaceText()},
      {std::string(kMaskKey), controls.MaskText()},
      {std::string(kRecurseKey), YesNoText(controls.Recurse())},
      {std::string(kMatchCaseKey), YesNoText(controls.MatchCase())},
      {std::string(kBackupKey), YesNoText(controls.Backup())},
      {std::string(kActionIndexKey), std::to_string(controls.ActionIndex())},
      {std::string(kLineChangeIndexKey), std::to_string(controls.LineChangeIndex())},
  };
  if (!WriteProfileStrings(path, kSection, values, MissingFolders::kCreate)) {
    throw EIniFileException(path);
  }
}

}  // namespace kestrawin
