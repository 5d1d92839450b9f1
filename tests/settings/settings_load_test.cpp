#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/in_out_error.h"
#include "settings/fake_settings_controls.h"
#include "settings/settings_file.h"
#include "settings/test_files.h"

namespace kestrawin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

class settings_load : public ::testing::Test {
 protected:
  // Loads a settings file of the given lines (each ended by CR LF).
  void Load(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteFileBytes(path_, bytes);
    LoadSettings(controls_, path_);
  }
  std::string ProgramFolder() const { return folder_.path() + "/"; }

  TempFolder folder_;
  const std::string path_ = folder_.File("Kestrawin.ini");
  FakeSettingsControls controls_;
};

TEST_F(settings_load, AppliesEveryKeyInItsOrder) {
  // The keys stand in another order in the file; the load follows its own.
  Load({"[Options]", "LineChgIndex=0", "ActionIndex=2", "Backup=0", "MatchCase=1", "Recurse=0",
        "Mask=*.log", "ReplaceWith=new", "Find=old", "Directory=/data/texts", "Drive=/"});
  const std::vector<std::string> expected = {
      "drive=/",   "directory=/data/texts", "find=old", "replace=new", "mask=*.log",
      "recurse=0", "match_case=1",          "backup=0", "action=2",    "line_change=0",
  };
  EXPECT_EQ(controls_.log, expected);
}

TEST_F(settings_load, WithoutFileKeepsTheControlsAndGoesToTheProgramFolder) {
  LoadSettings(controls_, path_);
  const std::vector<std::string> expected = {
      "drive=/",      "directory=" + ProgramFolder(),
      "find=Test",    "replace=Replaced",
      "mask=T*.txt",  "recurse=1",
      "match_case=0", "backup=1",
  };
  EXPECT_EQ(controls_.log, expected);
  EXPECT_FALSE(std::filesystem::exists(path_)) << "a load must never create the file";
}

TEST_F(settings_load, ReadsYesNoAsAnInteger) {
  struct Case {
    std::string value;
    bool before;
    bool after;
  };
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

TEST_F(settings_load, BringsItemIndexesIntoRangeAndLeavesAnEqualOneAlone) {
  struct Case {
    std::string line;
    int action;
    int line_change;
    bool group_set;  // whether a group was set (its click handler would run)
  };
  const Case cases[] = {
      {"ActionIndex=7", 2, 1, true},   {"ActionIndex=-5", -1, 1, true},
      {"ActionIndex=0x1", 1, 1, true}, {"ActionIndex=$1", 1, 1, true},
      {"ActionIndex=1x", 0, 1, false}, {"ActionIndex=0", 0, 1, false},
      {"ActionIndex=-1", -1, 1, true}, {"ActionIndex=-2147483648", -1, 1, true},
      {"LineChgIndex=7", 0, 1, false}, {"LineChgIndex=2", 0, 1, false},
      {"LineChgIndex=0", 0, 0, true},  {"LineChgIndex=-5", 0, -1, true},
      {"LineChgIndex=", 0, 1, false},
  };
  for (const Case& c : cases) {
    controls_ = FakeSettingsControls();
    Load({"[Options]", c.line});
    EXPECT_EQ(controls_.action, c.action) << c.line;
    EXPECT_EQ(controls_.line_change, c.line_change) << c.line;
    bool group_set = std::any_of(controls_.log.begin(), controls_.log.end(), [](const auto& s) {
      return s.starts_with("action=") || s.starts_with("line_change=");
    });
    EXPECT_EQ(group_set, c.group_set) << c.line;
  }
}

TEST_F(settings_load, BroughtIntoRangeIndexIsSavedInRange) {
  Load({"[Options]", "ActionIndex=-5"});
  SaveSettings(controls_, path_);
  EXPECT_NE(ReadFileBytes(path_).find("\r\nActionIndex=-1\r\n"), std::string::npos);
}

TEST_F(settings_load, EmptyDriveIsARangeErrorAndStopsTheLoad) {
  try {
    Load({"[Options]", "Drive=", "Directory=/data", "Find=never", "Recurse=0"});
    FAIL() << "no error";
  } catch (const ERangeError& error) {
    EXPECT_EQ(error.Message(), "Range check error");
  }
  EXPECT_TRUE(controls_.log.empty());
  EXPECT_EQ(controls_.find, "Test");
}

TEST_F(settings_load, DriveThatCannotBeEnteredStopsTheLoadAndIsSavedAgain) {
  EXPECT_THROW(Load({"[Options]", "Drive=d:\\", "Directory=/data", "Find=never"}), EInOutError);
  EXPECT_EQ(controls_.log, std::vector<std::string>{"drive=d"});
  SaveSettings(controls_, path_);
  EXPECT_NE(ReadFileBytes(path_).find("\r\nDrive=d\r\n"), std::string::npos);
}

TEST_F(settings_load, EmptyDirectoryChangesNothingAndLaterKeysLoad) {
  Load({"[Options]", "Directory=", "Find=later"});
  EXPECT_EQ(controls_.directory, "/initial/working");
  EXPECT_EQ(controls_.find, "later");
  EXPECT_EQ(controls_.log.front(), "drive=/");
  EXPECT_FALSE(controls_.log[1].starts_with("directory="));
}

TEST_F(settings_load, TheShownFolderWithOrWithoutItsSlashIsNotEnteredAgain) {
  for (std::string stored : {"/initial/working", "/initial/working/"}) {
    controls_.log.clear();
    controls_.refused_folders = {stored};  // the folder may be gone meanwhile
    Load({"[Options]", "Directory=" + stored, "Find=later"});
    EXPECT_EQ(controls_.log[1], "find=later") << stored;
  }
}

TEST_F(settings_load, FolderThatCannotBeEnteredStopsTheLoad) {
  controls_.refused_folders = {"/deleted/folder"};
  EXPECT_THROW(
      Load({"[Options]", "Directory=/deleted/folder", "Find=never", "Recurse=0", "ActionIndex=2"}),
      EInOutError);
  EXPECT_EQ(controls_.directory, "/initial/working");
  EXPECT_EQ(controls_.find, "Test");
  EXPECT_TRUE(controls_.recurse);
  EXPECT_EQ(controls_.action, 0);
  // The next save writes the folder the list kept.
  SaveSettings(controls_, path_);
  EXPECT_NE(ReadFileBytes(path_).find("\r\nDirectory=/initial/working\r\n"), std::string::npos);
}

TEST_F(settings_load, LongTextKeepsItsFirst2047BytesAndIsSavedSo) {
  const std::string long_text(3000, 'f');
  Load({"[Options]", "Find=" + long_text + "|", "Mask=" + std::string(2047, 'm')});
  EXPECT_EQ(controls_.find, long_text.substr(0, 2047));
  EXPECT_EQ(controls_.mask, std::string(2047, 'm'));
  SaveSettings(controls_, path_);
  EXPECT_NE(ReadFileBytes(path_).find("\r\nFind=" + long_text.substr(0, 2047) + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrawin
