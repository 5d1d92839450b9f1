/*
 * Checks that WorkingFolder follows a change of the process's current folder, using the temporary
 * folder as the place to move to.
 */
#include "platform/working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrawin {
namespace {

TEST(WorkingFolderTest, FollowsTheProcesssWorkingFolder) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const fs::path temp = fs::temp_directory_path();
  fs::current_path(temp);
  const std::string folder = WorkingFolder();
  // Asked of the system again, because temp may be spelled otherwise, for example with a trailing
  // slash.
  const std::string expected = fs::current_path().string();
  // Moves back before the checks, since a failed ASSERT returns at once and would leave later
  // tests in the temporary folder.
  fs::current_path(before);
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::path(folder).is_absolute()) << folder;
  EXPECT_EQ(folder, expected);
}

}  // namespace
}  // namespace kestrawin
