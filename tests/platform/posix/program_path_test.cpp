// Linux only: /proc/self/exe names the program.
#include "platform/program_path.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/scratch_folder.h"
#include "platform/user_folders.h"

namespace kestrawin {
namespace {

using io_test::ScratchFolder;
using io_test::WriteBytes;

TEST(ProgramPathTest, IsTheRunningExecutable) {
  const std::string path = ProgramFilePath();
  EXPECT_TRUE(path.starts_with('/')) << path;
  // equivalent compares the files and not the spelling, and follows the link in /proc to the
  // executable.
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe")) << path;
  // Holds only if the folder ends with its delimiter, as in "/opt/x/" + "prog".
  EXPECT_EQ(ProgramFolder() + std::filesystem::path(path).filename().string(), path);
}

TEST(ProgramPathTest, OnlyTheMarkerFileMakesACopyInstalled) {
  ScratchFolder folder;
  // Ends with the delimiter, in the form that ProgramFolder returns.
  const std::string program_folder = folder.path() + "/";
  const std::string marker = folder / "Kestrawin.installed";
  EXPECT_EQ(ProgramCopyIn(program_folder), ProgramCopy::kBuiltOrUnpacked);
  std::filesystem::create_symlink("nowhere", marker);
  EXPECT_EQ(ProgramCopyIn(program_folder), ProgramCopy::kBuiltOrUnpacked) << "a dangling link";
  // Removes the link itself, which frees the name for the folder that is tried next.
  std::filesystem::remove(marker);
  std::filesystem::create_directory(marker);
  EXPECT_EQ(ProgramCopyIn(program_folder), ProgramCopy::kBuiltOrUnpacked) << "a folder";
  std::filesystem::remove(marker);
  // An empty file is enough: its being there counts, not its contents.
  WriteBytes(marker, "");
  EXPECT_EQ(ProgramCopyIn(program_folder), ProgramCopy::kInstalled);
}

// An installed copy lies in <prefix>/lib/kestrawin/ and finds its data in
// <prefix>/share/kestrawin/.
TEST(ProgramPathTest, DataFileBesideTheProgramElseInTheInstalledDataFolder) {
  ScratchFolder prefix;
  std::filesystem::create_directories(prefix / "lib/kestrawin");
  const std::string program_folder = prefix / "lib/kestrawin/";
  // The file is in neither place yet, and the share folder does not exist either. The installed
  // path is thus the answer whenever nothing lies beside the program, and the caller must be ready
  // for a file that cannot be opened.
  EXPECT_EQ(ProgramDataFile(program_folder, "help.html"), prefix / "share/kestrawin/help.html");
  WriteBytes(program_folder + "help.html", "<html></html>");
  EXPECT_EQ(ProgramDataFile(program_folder, "help.html"), program_folder + "help.html");
}

// Sets an environment variable for the length of a test, and puts back what was there before.
class ScopedVariable {
 public:
  // A null value unsets the variable. The old value is copied before the change, because the text
  // getenv points to may not outlast it.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = ::getenv(name)) before_ = before;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was set but empty is put back as empty; only one that was not set at all is
  // unset again.
  ~ScopedVariable() { before_ ? ::setenv(name_, before_->c_str(), 1) : ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object, as a literal does.
  const char* name_;
  std::optional<std::string> before_;
};

TEST(UserFoldersTest, HomeIsHomeWhenAbsoluteElseTheUserDatabasesFolder) {
  // The entry lies in storage that a later lookup may overwrite, so the folder is copied out
  // before HomeFolder is called.
  const struct passwd* entry = ::getpwuid(::getuid());
  const std::string database_home = entry && entry->pw_dir ? entry->pw_dir : "";
  // The database's folder must be absolute as well. Otherwise an empty string is expected, not a
  // relative path.
  const std::string expected_fallback = database_home.starts_with('/') ? database_home : "";
  struct Case {
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/someone", "/home/someone"},
      {"relative/home", expected_fallback},
      {"", expected_fallback},
      {nullptr, expected_fallback},
  };
  for (const Case& c : cases) {
    // Lives for one pass, so HOME is back to its old value before the next case sets it.
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(HomeFolder(), c.expected) << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace kestrawin
