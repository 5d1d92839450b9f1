#include "settings/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/failure.h"
#include "platform/file_ops.h"
#include "platform/ini_profile.h"
#include "platform/path_delimiter.h"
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
constexpr int kDisplayOnlyItem = 0;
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

// A stored item index as the group takes it, or none when the value is no integer.
std::optional<std::int32_t> ReadIndex(const IniDocument& file, std::string_view key, int current) {
  return ParseProfileInteger(file.Read(kSection, key, std::to_string(current)));
}

// The Actions group always holds an item: an index that names none is display only, the one
// action that writes nothing.
int ReadActionIndex(const IniDocument& file, int current) {
  const std::optional<std::int32_t> value = ReadIndex(file, kActionIndexKey, current);
  if (!value) return current;
  return *value >= 0 && *value < kActionItemCount ? *value : kDisplayOnlyItem;
}

// Below -1 becomes -1 (no item); from the item count upwards, the last item.
int ReadLineChangeIndex(const IniDocument& file, int current) {
  const std::optional<std::int32_t> value = ReadIndex(file, kLineChangeIndexKey, current);
  if (!value) return current;
  return std::clamp<std::int32_t>(*value, -1, kLineChangeItemCount - 1);
}

// Only the first character of a stored drive counts; an empty value is out of range.
void ApplyDrive(SettingsControls& controls, const std::string& value) {
  if (value.empty()) throw ERangeError();
  controls.ApplyDriveLetter(value.front());
}

std::string_view WithoutTrailingDelimiters(std::string_view path) {
  // A drive's root ("C:\") keeps its delimiter: "C:" names the drive's current folder.
  while (path.size() > 1 && IsPathDelimiter(path.back()) && path[path.size() - 2] != ':') {
    path.remove_suffix(1);
  }
  return path;
}

// A folder with or without its trailing delimiter names the same folder.
bool NamesSameFolder(std::string_view a, std::string_view b) {
  return WithoutTrailingDelimiters(a) == WithoutTrailingDelimiters(b);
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
  const int action_read = ReadActionIndex(file, action);
  if (action_read != action) controls.SetActionIndex(action_read);

  const int line_change = controls.LineChangeIndex();
  const int line_change_read = ReadLineChangeIndex(file, line_change);
  if (line_change_read != line_change) controls.SetLineChangeIndex(line_change_read);
}

// Runs the load's steps in their order. A step that fails keeps no later step from running, so
// that every key the file holds reaches its control and the next save writes back what the user
// sees; the first failure is raised once all have run.
class StepsToTheEnd {
 public:
  template <typename Step>
  void Run(Step&& step) {
    try {
      step();
    } catch (const Exception&) {
      if (!first_failure_) first_failure_ = std::current_exception();
    }
  }
  void RaiseTheFirstFailure() const {
    if (first_failure_) std::rethrow_exception(first_failure_);
  }

 private:
  std::exception_ptr first_failure_;
};

}  // namespace

std::string SettingsFilePath() {
  return SettingsFileLocation(RunningCopyFacts());
}

void LoadSettings(SettingsControls& controls, const std::string& path) {
  LoadSettings(controls, path, FolderPart(path));
}

void LoadSettings(SettingsControls& controls, const std::string& path,
                  const std::string& program_folder) {
  const IniDocument file = LoadIniDocument(path);
  StepsToTheEnd steps;
  steps.Run(
      [&] { ApplyDrive(controls, file.Read(kSection, kDriveKey, program_folder.substr(0, 1))); });
  steps.Run([&] { ApplyFolder(controls, file.Read(kSection, kDirectoryKey, program_folder)); });
  steps.Run([&] { LoadTexts(controls, file); });
  steps.Run([&] { LoadBoxes(controls, file); });
  steps.Run([&] { LoadItemIndexes(controls, file); });
  steps.RaiseTheFirstFailure();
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
