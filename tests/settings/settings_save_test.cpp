#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "settings/fake_settings_controls.h"
#include "settings/settings_file.h"
#include "settings/test_files.h"

namespace kestrawin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WithWriteProtection;
using testing::WriteFileBytes;

const std::string kNewFile =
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

ino_t InodeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Runs `attempt` with writes limited to files of `limit` bytes: a write beyond fails part way, as
// on a full disk.
std::string WithFileSizeLimit(rlim_t limit, const std::function<std::string()>& attempt) {
  struct rlimit before;
  if (::getrlimit(RLIMIT_FSIZE, &before) != 0) return "getrlimit failed";
  struct rlimit limited = before;
  limited.rlim_cur = limit;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return "setrlimit failed";
  std::string result = attempt();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  return result;
}

class settings_save : public ::testing::Test {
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
    EXPECT_EQ(ReadFileBytes(path_), kOldFile);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Kestrawin.ini"}) << "stray file left";
  }

  // What a save of the controls makes of kOldFile: Find where it stood, the other keys after it.
  std::string SavedOldFile() const {
    std::string saved = kNewFile;
    saved.erase(saved.find("Find=Test\r\n"), 11);
    return saved.insert(11, "Find=Test\r\n");
  }

  const std::string kOldFile = "[Options]\r\nFind=old\r\n";
  TempFolder folder_;
  const std::string path_ = folder_.File("Kestrawin.ini");
  FakeSettingsControls controls_;
};

TEST_F(settings_save, NewFileHoldsTheSectionAndTheTenKeysInOrder) {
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
  EXPECT_EQ(changed.size(), kNewFile.size() + 1);
}

TEST_F(settings_save, ReplacesOnlyTheKeyLinesOfAnExistingFile) {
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
TEST_F(settings_save, AByteOrderMarkIsReadPastAndKept) {
  WriteFileBytes(path_, "\xEF\xBB\xBF" + kNewFile);
  controls_.find = "other";
  LoadSettings(controls_, path_);
  EXPECT_EQ(controls_.find, "Test");
  controls_.mask = "*.log";
  SaveSettings(controls_, path_);
  std::string expected = "\xEF\xBB\xBF" + kNewFile;
  expected.replace(expected.find("Mask=T*.txt"), 11, "Mask=*.log");
  EXPECT_EQ(ReadFileBytes(path_), expected);
}

TEST_F(settings_save, AddsTheSectionAfterTheLastLine) {
  WriteFileBytes(path_, "[Other]\nkey=value");
  SaveSettings(controls_, path_);
  EXPECT_EQ(ReadFileBytes(path_), "[Other]\nkey=value\r\n" + kNewFile);
}

TEST_F(settings_save, TextsReadBackExactlyAsWritten) {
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

  controls_.find = "";
  SaveSettings(controls_, path_);
  LoadSettings(loaded, path_);
  EXPECT_EQ(loaded.find, "") << "an empty value is a value, not a missing key";
}

TEST_F(settings_save, ReadOnlyFileFailsAndStaysWhole) {
  WriteFileBytes(path_, kOldFile);
  std::optional<std::string> message =
      WithWriteProtection(folder_, path_, [&] { return SaveMessage(path_); });
  if (!message) GTEST_SKIP() << "no way to make a file read-only for this user here";
  ExpectFailedSave(*message);
}

TEST_F(settings_save, ReadOnlyFolderWithAWritableFileSavesInPlace) {
  WriteFileBytes(path_, kOldFile);
  ::chmod(path_.c_str(), 0666);
  const ino_t inode = InodeOf(path_);
  std::optional<std::string> message =
      WithWriteProtection(folder_, folder_.path(), [&] { return SaveMessage(path_); });
  if (!message) GTEST_SKIP() << "no way to make a folder read-only for this user here";
  EXPECT_EQ(*message, "saved");
  EXPECT_EQ(ReadFileBytes(path_), SavedOldFile());
  EXPECT_EQ(InodeOf(path_), inode) << "the file was replaced, not written in place";
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Kestrawin.ini"});
}

TEST_F(settings_save, InPlaceSaveThatFailsHalfwayPutsTheOldBytesBack) {
  WriteFileBytes(path_, kOldFile);
  ::chmod(path_.c_str(), 0666);
  controls_.find = std::string(100000, 'f');
  std::optional<std::string> message = WithWriteProtection(folder_, folder_.path(), [&] {
    return WithFileSizeLimit(4096, [&] { return SaveMessage(path_); });
  });
  if (!message) GTEST_SKIP() << "no way to make a folder read-only for this user here";
  ExpectFailedSave(*message);
}

TEST_F(settings_save, MakesMissingFoldersOpenToTheUserOnly) {
  const std::string path = folder_.File("config/kestrawin/Kestrawin.ini");
  SaveSettings(controls_, path);
  EXPECT_EQ(ReadFileBytes(path), kNewFile);
  for (const char* made : {"config", "config/kestrawin"}) {
    struct stat status;
    ASSERT_EQ(::stat(folder_.File(made).c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
  }
}

TEST_F(settings_save, FailedSaveLeavesNoFolderItMade) {
  const std::string path = folder_.File("config/kestrawin/Kestrawin.ini");
  // The disk fills at the first byte of the new file.
  EXPECT_EQ(WithFileSizeLimit(1, [&] { return SaveMessage(path); }), "Unable to write to " + path);
  EXPECT_TRUE(folder_.Names().empty());

  std::optional<std::string> message =
      WithWriteProtection(folder_, folder_.path(), [&] { return SaveMessage(path); });
  if (!message) GTEST_SKIP() << "no way to make a folder read-only for this user here";
  EXPECT_EQ(*message, "Unable to write to " + path);
  EXPECT_TRUE(folder_.Names().empty());
}

TEST_F(settings_save, DiskFullHalfwayLeavesTheOldFileWhole) {
  WriteFileBytes(path_, kOldFile);
  controls_.find = std::string(100000, 'f');
  ExpectFailedSave(WithFileSizeLimit(4096, [&] { return SaveMessage(path_); }));
}

TEST_F(settings_save, ValueWithALineBreakIsRefusedRatherThanSplit) {
  WriteFileBytes(path_, kOldFile);
  controls_.directory = "/tmp/odd\nFind=injected";
  ExpectFailedSave(SaveMessage(path_));
}

TEST_F(settings_save, KeepsPermissionBitsAndWritesThroughALink) {
  const std::string target = folder_.File("real.ini");
  WriteFileBytes(target, kOldFile);
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_symlink("real.ini", path_);
  SaveSettings(controls_, path_);
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(ReadFileBytes(target), SavedOldFile());
  struct stat status;
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"Kestrawin.ini", "real.ini"}));
}

}  // namespace
}  // namespace kestrawin
