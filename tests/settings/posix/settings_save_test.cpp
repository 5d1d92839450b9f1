// POSIX only: permission bits of the folders a save makes and of the file it keeps, a folder that
// refuses new names, the file size limit that stands for a full disk, and a symbolic link. Windows
// has no such bits, and Wine makes no symbolic links.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings_save_fixture.h"

namespace kestrawin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WithWriteProtection;
using testing::WriteFileBytes;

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

TEST_F(SettingsSaveTest, ReadOnlyFolderWithAWritableFileSavesInPlace) {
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

TEST_F(SettingsSaveTest, InPlaceSaveThatFailsHalfwayPutsTheOldBytesBack) {
  WriteFileBytes(path_, kOldFile);
  ::chmod(path_.c_str(), 0666);
  controls_.find = std::string(100000, 'f');
  std::optional<std::string> message = WithWriteProtection(folder_, folder_.path(), [&] {
    return WithFileSizeLimit(4096, [&] { return SaveMessage(path_); });
  });
  if (!message) GTEST_SKIP() << "no way to make a folder read-only for this user here";
  ExpectFailedSave(*message);
}

TEST_F(SettingsSaveTest, MakesMissingFoldersOpenToTheUserOnly) {
  const std::string path = folder_.File("config/kestrawin/Kestrawin.ini");
  SaveSettings(controls_, path);
  EXPECT_EQ(ReadFileBytes(path), kNewFile);
  for (const char* made : {"config", "config/kestrawin"}) {
    struct stat status;
    ASSERT_EQ(::stat(folder_.File(made).c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
  }
}

TEST_F(SettingsSaveTest, FailedSaveLeavesNoFolderItMade) {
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

TEST_F(SettingsSaveTest, DiskFullHalfwayLeavesTheOldFileWhole) {
  WriteFileBytes(path_, kOldFile);
  controls_.find = std::string(100000, 'f');
  ExpectFailedSave(WithFileSizeLimit(4096, [&] { return SaveMessage(path_); }));
}

TEST_F(SettingsSaveTest, KeepsPermissionBitsAndWritesThroughALink) {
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
