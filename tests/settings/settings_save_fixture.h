// The save tests' fixture: a fresh folder with the settings file's path in it, the controls, and
// the file a save of the controls makes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "settings/fake_settings_controls.h"
#include "settings/settings_file.h"
#include "settings/test_files.h"

namespace kestrawin {

inline const std::string kNewFile =
    "[Options]\r\n"
    "Drive=/\r\n"
    "Directory=/initial/working\r\n"
    "Find=Test\r\n"
    "ReplaceWith=Replaced\r\n"
    "Mask=T*.txt\r\n"
    "Recurse=1\r\n"
    "MatchCase=0\r\n"
    "Backup=1\r\n"
    "ActionIndex=0\r\n"
    "LineChgIndex=1\r\n";

class SettingsSaveTest : public ::testing::Test {
 protected:
  // The save's failure message, or "saved".
  std::string SaveMessage(const std::string& path) {
    try {
      SaveSettings(controls_, path);
      return "saved";
    } catch (const EIniFileException& error) {
      return error.Message();
    }
  }
  // A save that must fail: the message names the file; the file and its folder are as before.
  void ExpectFailedSave(const std::string& message) {
    EXPECT_EQ(message, "Unable to write to " + path_);
    EXPECT_EQ(testing::ReadFileBytes(path_), kOldFile);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Kestrawin.ini"}) << "stray file left";
  }

  // What a save of the controls makes of kOldFile: Find where it stood, the other keys after it.
  std::string SavedOldFile() const {
    std::string saved = kNewFile;
    saved.erase(saved.find("Find=Test\r\n"), 11);
    return saved.insert(11, "Find=Test\r\n");
  }

  const std::string kOldFile = "[Options]\r\nFind=old\r\n";
  testing::TempFolder folder_;
  const std::string path_ = folder_.File("Kestrawin.ini");
  FakeSettingsControls controls_;
};

}  // namespace kestrawin
