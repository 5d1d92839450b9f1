/*
 * Saves fake controls to a settings file and compares the result byte for byte, so key order, line
 * ends and untouched lines all count. The fixture gives each test a fresh folder and controls,
 * which the test alters before saving. Failing saves go through SaveMessage, whose text
 * ExpectFailedSave checks along with the folder's contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "settings/fake_settings_controls.h"
#include "settings/settings_file.h"
#include "settings/settings_save_fixture.h"
#include "settings/test_files.h"

namespace kestrawin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WithWriteProtection;
using testing::WriteFileBytes;

TEST_F(SettingsSaveTest, NewFileHoldsTheSectionAndTheTenKeysInOrder) {
  SaveSettings(controls_, path_);
  EXPECT_EQ(ReadFileBytes(path_), kNewFile);

  controls_.recurse = false;
  controls_.match_case = true;
  controls_.action = -1;
  controls_.line_change = 0;
  SaveSettings(controls_, path_);
  std::string changed = ReadFileBytes(path_);
  for (const char* line :
       {"\nRecurse=0\r\n", "\nMatchCase=1\r\n", "\nActionIndex=-1\r\n", "\nLineChgIndex=0\r\n"}) {
    EXPECT_NE(changed.find(line), std::string::npos) << line;
  }
  // Only ActionIndex grows, from 0 to -1, by one character; another size would mean a line was
  // added or lost.
  EXPECT_EQ(changed.size(), kNewFile.size() + 1);
}

TEST_F(SettingsSaveTest, ReplacesOnlyTheKeyLinesOfAnExistingFile) {
  // The section and its keys are found despite spaces and letter case. Keys it lacks go in after
  // MASK, its last key line, while the comment, Extra, the plain line and the same key names in
  // other sections keep their bytes.
  WriteFileBytes(path_,
                 "; Kestrawin settings\n"
                 "[Other]\r\n"
                 "Find=elsewhere\r\n"
                 "\r\n"
                 " [ options ] \n"
                 "  find = old find  \n"
                 "; Mask=commented out\n"
                 "Extra = keep me \n"
                 "Drive=c\r\n"
                 "MASK=*.c\n"
                 "plain line\n"
                 "\n"
                 "[Later]\n"
                 "Directory=/not/this/one");
  SaveSettings(controls_, path_);
  EXPECT_EQ(ReadFileBytes(path_),
            "; Kestrawin settings\n"
            "[Other]\r\n"
            "Find=elsewhere\r\n"
            "\r\n"
            " [ options ] \n"
            "Find=Test\r\n"
            "; Mask=commented out\n"
            "Extra = keep me \n"
            "Drive=/\r\n"
            "Mask=T*.txt\r\n"
            "Directory=/initial/working\r\n"
            "ReplaceWith=Replaced\r\n"
            "Recurse=1\r\n"
            "MatchCase=0\r\n"
            "Backup=1\r\n"
            "ActionIndex=0\r\n"
            "LineChgIndex=1\r\n"
            "plain line\n"
            "\n"
            "[Later]\n"
            "Directory=/not/this/one");
}

// A file an editor saved with a UTF-8 byte-order mark: its keys load, and the save keeps the mark
// and rewrites the one section instead of adding a second.
TEST_F(SettingsSaveTest, AByteOrderMarkIsReadPastAndKept) {
  WriteFileBytes(path_, "\xEF\xBB\xBF" + kNewFile);
  // The file does not hold this value, so Test can only come from the load.
  controls_.find = "other";
  LoadSettings(controls_, path_);
  EXPECT_EQ(controls_.find, "Test");
  controls_.mask = "*.log";
  SaveSettings(controls_, path_);
  std::string expected = "\xEF\xBB\xBF" + kNewFile;
  expected.replace(expected.find("Mask=T*.txt"), 11, "Mask=*.log");
  EXPECT_EQ(ReadFileBytes(path_), expected);
}

TEST_F(SettingsSaveTest, AddsTheSectionAfterTheLastLine) {
  // Without a line end here, the save must add one or the header would join key=value.
  WriteFileBytes(path_, "[Other]\nkey=value");
  SaveSettings(controls_, path_);
  EXPECT_EQ(ReadFileBytes(path_), "[Other]\nkey=value\r\n" + kNewFile);
}

TEST_F(SettingsSaveTest, TextsReadBackExactlyAsWritten) {
  controls_.find = " Test ";
  controls_.replace = "\"quoted\"";
  controls_.mask = "  'a' = b ;c  ";
  controls_.directory = "/tmp/a b /[x]";
  controls_.backup = false;
  SaveSettings(controls_, path_);

  FakeSettingsControls loaded;
  loaded.find = loaded.replace = loaded.mask = "unchanged";
  LoadSettings(loaded, path_);
  EXPECT_EQ(loaded.find, controls_.find);
  EXPECT_EQ(loaded.replace, controls_.replace);
  EXPECT_EQ(loaded.mask, controls_.mask);
  EXPECT_EQ(loaded.directory, controls_.directory);
  EXPECT_FALSE(loaded.backup);

  // The first load left a text in loaded.find, so an empty result shows the key was read.
  controls_.find = "";
  SaveSettings(controls_, path_);
  LoadSettings(loaded, path_);
  EXPECT_EQ(loaded.find, "") << "an empty value is a value, not a missing key";
}

TEST_F(SettingsSaveTest, ReadOnlyFileFailsAndStaysWhole) {
  WriteFileBytes(path_, kOldFile);
  // For root the save may run in a child process, where a failed expectation would be lost. The
  // lambda therefore only returns the message, and the checks follow once the protection is off.
  std::optional<std::string> message =
      WithWriteProtection(folder_, path_, [&] { return SaveMessage(path_); });
  if (!message) GTEST_SKIP() << "no way to make a file read-only for this user here";
  ExpectFailedSave(*message);
}

TEST_F(SettingsSaveTest, ValueWithALineBreakIsRefusedRatherThanSplit) {
  WriteFileBytes(path_, kOldFile);
  // Written as it stands, the break would end the Directory line and start a second Find key.
  controls_.directory = "/tmp/odd\nFind=injected";
  ExpectFailedSave(SaveMessage(path_));
}

}  // namespace
}  // namespace kestrawin
