/*
 * Checks what loading a settings file does to the window's controls. Each test writes a small file
 * into a temporary folder, loads it into fake controls, and then looks at their values or at their
 * log, which shows the order of the setter calls and which setters were left alone. Some tests
 * save afterwards and search the bytes of the file, because a save writes what the controls hold
 * and not what the file held before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/in_out_error.h"
#include "platform/path_delimiter.h"
#include "settings/fake_settings_controls.h"
#include "settings/settings_file.h"
#include "settings/test_files.h"

namespace kestrawin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// Every test gets a new temporary folder and controls in their initial state. The settings file
// does not exist until Load writes it.
class SettingsLoadTest : public ::testing::Test {
 protected:
  // Loads a settings file of the given lines (each ended by CR LF).
  void Load(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteFileBytes(path_, bytes);
    LoadSettings(controls_, path_);
  }
  // The temporary folder stands for the program folder, since the settings file lies in it.
  std::string ProgramFolder() const { return folder_.path() + PathDelimiter(); }
  // The drive a load without a Drive key goes to: the program folder's first character.
  std::string ProgramDrive() const { return ProgramFolder().substr(0, 1); }

  // Must be declared before path_ and controls_, whose initializers use it: members are built in
  // the order of their declaration.
  TempFolder folder_;
  const std::string path_ = folder_.File("Kestrawin.ini");
  // The controls as the window builds them, on the program folder's drive.
  FakeSettingsControls ControlsAsBuilt() const {
    FakeSettingsControls controls;
    // The fake refuses every letter but "/" and this one, so without it a load on Windows that
    // falls back to the program's drive would raise I/O error 21.
    controls.reachable_drive = ProgramFolder().front();
    return controls;
  }

  FakeSettingsControls controls_ = ControlsAsBuilt();
};

TEST_F(SettingsLoadTest, AppliesEveryKeyInItsOrder) {
  // The keys stand in another order in the file; the load follows its own.
  Load({"[Options]", "LineChgIndex=0", "ActionIndex=2", "Backup=0", "MatchCase=1", "Recurse=0",
        "Mask=*.log", "ReplaceWith=new", "Find=old", "Directory=/data/texts", "Drive=/"});
  // Both group indexes differ from the starting 0 and 1. Equal ones would not be set and would be
  // missing from this log.
  const std::vector<std::string> expected = {
      "drive=/",   "directory=/data/texts", "find=old", "replace=new", "mask=*.log",
      "recurse=0", "match_case=1",          "backup=0", "action=2",    "line_change=0",
  };
  EXPECT_EQ(controls_.log, expected);
}

TEST_F(SettingsLoadTest, WithoutFileKeepsTheControlsAndGoesToTheProgramFolder) {
  LoadSettings(controls_, path_);
  // Text and check boxes are set again to the values they already hold. The two groups are not, so
  // the log ends with "backup".
  const std::vector<std::string> expected = {
      "drive=" + ProgramDrive(),
      "directory=" + ProgramFolder(),
      "find=Test",
      "replace=Replaced",
      "mask=T*.txt",
      "recurse=1",
      "match_case=0",
      "backup=1",
  };
  EXPECT_EQ(controls_.log, expected);
  EXPECT_FALSE(std::filesystem::exists(path_)) << "a load must never create the file";
}

TEST_F(SettingsLoadTest, ReadsYesNoAsAnInteger) {
  struct Case {
    std::string value;
    bool before;
    bool after;
  };
  // Any integer but zero checks the box, in hexadecimal too. A text that is no integer, such as
  // "True" or "1 ", leaves the box as it was, which is why such values are tried on both states.
  const Case cases[] = {
      {"True", true, true}, {"True", false, false}, {"yes", false, false}, {"2", false, true},
      {"-1", false, true},  {"$1", false, true},    {"0", true, false},    {"0x0", true, false},
      {"", true, true},     {"", false, false},     {"1 ", false, false},
  };
  for (const Case& c : cases) {
    controls_.recurse = c.before;
    Load({"[Options]", "Recurse=" + c.value});
    EXPECT_EQ(controls_.recurse, c.after) << "Recurse=" << c.value << " on " << c.before;
  }
}

// An action outside 0 to 2 becomes 0. A line change above 1 becomes 1, and one below 0 becomes -1:
// "LineChgIndex=7" therefore ends at the 1 already selected and sets nothing, while
// "LineChgIndex=-5" sets -1.
TEST_F(SettingsLoadTest, BringsItemIndexesIntoRangeAndLeavesAnEqualOneAlone) {
  struct Case {
    std::string line;
    int action;
    int line_change;
    bool group_set;  // whether a group was set (its click handler would run)
  };
  // The Actions group starts on "replace all": an index that names no item is display only.
  const Case cases[] = {
      {"ActionIndex=7", 0, 1, true},           {"ActionIndex=3", 0, 1, true},
      {"ActionIndex=-5", 0, 1, true},          {"ActionIndex=-1", 0, 1, true},
      {"ActionIndex=-2147483648", 0, 1, true}, {"ActionIndex=0x1", 1, 1, true},
      {"ActionIndex=$1", 1, 1, true},          {"ActionIndex=1x", 2, 1, false},
      {"ActionIndex=2", 2, 1, false},          {"LineChgIndex=7", 2, 1, false},
      {"LineChgIndex=2", 2, 1, false},         {"LineChgIndex=0", 2, 0, true},
      {"LineChgIndex=-5", 2, -1, true},        {"LineChgIndex=", 2, 1, false},
  };
  for (const Case& c : cases) {
    controls_ = ControlsAsBuilt();
    // Starts away from 0, so that falling back to 0 shows up as a setter call.
    controls_.action = 2;
    Load({"[Options]", c.line});
    EXPECT_EQ(controls_.action, c.action) << c.line;
    EXPECT_EQ(controls_.line_change, c.line_change) << c.line;
    // Looks for the group entries alone, since each load logs the other controls as well.
    bool group_set = std::any_of(controls_.log.begin(), controls_.log.end(), [](const auto& s) {
      return s.starts_with("action=") || s.starts_with("line_change=");
    });
    EXPECT_EQ(group_set, c.group_set) << c.line;
  }
}

TEST_F(SettingsLoadTest, AnActionIndexThatNamesNoItemIsSavedAsDisplayOnly) {
  Load({"[Options]", "ActionIndex=-5"});
  SaveSettings(controls_, path_);
  // The line ends on both sides make this match the whole line, not a part of a longer one.
  EXPECT_NE(ReadFileBytes(path_).find("\r\nActionIndex=0\r\n"), std::string::npos);
}

// A key that fails keeps its control as it was; every other key still loads, the first failure
// is raised at the end, and the next save writes back what the controls then hold.
TEST_F(SettingsLoadTest, AFailingKeyKeepsTheOthersLoading) {
  struct Case {
    std::vector<std::string> failing;
    std::string message;
    std::string drive;      // what the selector holds afterwards
    std::string directory;  // where the folder list stands afterwards
  };
  // An empty Drive has no first character to take, hence the range check error. "d:\" is cut to
  // "d", which the selector keeps although entering it fails. A refused folder leaves the list
  // where it stood.
  const Case cases[] = {
      {{"Drive=", "Directory=/data"}, "Range check error", "/", "/data"},
      {{"Drive=d:\\", "Directory=/data"}, "I/O error 21", "d", "/data"},
      {{"Drive=/", "Directory=/deleted/folder"}, "Invalid filename", "/", "/initial/working"},
      // Of two failures the first is raised.
      {{"Drive=", "Directory=/deleted/folder"}, "Range check error", "/", "/initial/working"},
  };
  // These lines serve twice, as input and as the text looked for after the save, so they must be
  // written just as a save writes them: "MatchCase=1", not another form of true.
  const std::vector<std::string> later = {"Find=later",    "ReplaceWith=too", "Mask=*.l",
                                          "Recurse=0",     "MatchCase=1",     "Backup=0",
                                          "ActionIndex=2", "LineChgIndex=0"};
  for (const Case& c : cases) {
    controls_ = ControlsAsBuilt();
    controls_.refused_folders = {"/deleted/folder"};
    std::vector<std::string> lines = {"[Options]"};
    lines.insert(lines.end(), c.failing.begin(), c.failing.end());
    lines.insert(lines.end(), later.begin(), later.end());
    try {
      Load(lines);
      // Unlike FAIL, this does not leave the test, so the remaining checks and cases still run.
      ADD_FAILURE() << "no failure for " << c.failing[0] << " " << c.failing[1];
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_EQ(controls_.drive, c.drive) << c.message;
    EXPECT_EQ(controls_.directory, c.directory) << c.message;
    EXPECT_EQ(controls_.find, "later");
    EXPECT_EQ(controls_.replace, "too");
    EXPECT_EQ(controls_.mask, "*.l");
    EXPECT_FALSE(controls_.recurse);
    EXPECT_TRUE(controls_.match_case);
    EXPECT_FALSE(controls_.backup);
    EXPECT_EQ(controls_.action, 2);
    EXPECT_EQ(controls_.line_change, 0);

    SaveSettings(controls_, path_);
    const std::string saved = ReadFileBytes(path_);
    for (const std::string& line : later) {
      EXPECT_NE(saved.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
    // The saved drive is the selector's, not the file's: "Drive=d:\" comes back as "Drive=d", and
    // an empty one as "Drive=/".
    EXPECT_NE(saved.find("\r\nDrive=" + c.drive + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nDirectory=" + c.directory + "\r\n"), std::string::npos) << saved;
  }
}

// An empty Directory differs from an absent one, which goes to the program folder.
TEST_F(SettingsLoadTest, EmptyDirectoryChangesNothingAndLaterKeysLoad) {
  Load({"[Options]", "Directory=", "Find=later"});
  EXPECT_EQ(controls_.directory, "/initial/working");
  EXPECT_EQ(controls_.find, "later");
  EXPECT_EQ(controls_.log.front(), "drive=" + ProgramDrive());
  // The drive is logged first, so a folder that was entered would stand second.
  EXPECT_FALSE(controls_.log[1].starts_with("directory="));
}

TEST_F(SettingsLoadTest, TheShownFolderWithOrWithoutItsSlashIsNotEnteredAgain) {
  for (std::string stored : {"/initial/working", "/initial/working/"}) {
    // Entries of the former round would shift the index used below.
    controls_.log.clear();
    // Entering the folder would now throw out of Load and fail the test, so a pass shows that it
    // was not tried.
    controls_.refused_folders = {stored};  // the folder may be gone meanwhile
    Load({"[Options]", "Directory=" + stored, "Find=later"});
    EXPECT_EQ(controls_.log[1], "find=later") << stored;
  }
}

TEST_F(SettingsLoadTest, LongTextKeepsItsFirst2047BytesAndIsSavedSo) {
  const std::string long_text(3000, 'f');
  // Find is well over the limit and is cut, while Mask has exactly 2047 bytes and must stay whole.
  Load({"[Options]", "Find=" + long_text + "|", "Mask=" + std::string(2047, 'm')});
  EXPECT_EQ(controls_.find, long_text.substr(0, 2047));
  EXPECT_EQ(controls_.mask, std::string(2047, 'm'));
  SaveSettings(controls_, path_);
  // The cut is lasting: after a save the file holds the short text too.
  EXPECT_NE(ReadFileBytes(path_).find("\r\nFind=" + long_text.substr(0, 2047) + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrawin
