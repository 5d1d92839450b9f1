// Windows only: "\", "/" and a drive's ":" end a folder, and GetModuleFileNameW names the program.
#include "platform/program_path.h"
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace kestrawin {
namespace {

// The delimiter stays with the folder, so "D:tool.exe" gives "D:". A bare name gives an empty
// folder, and a path ending in a delimiter is folder alone.
TEST(ProgramPathTest, PathsSplitAfterTheLastBackslashSlashOrColon) {
  const struct {
    const char* file;
    const char* folder;
  } cases[] = {
      {"D:\\Utilities\\tool.exe", "D:\\Utilities\\"},
      {"D:\\tool.exe", "D:\\"},
      {"D:tool.exe", "D:"},
      {"\\\\server\\share\\Kestrawin.exe", "\\\\server\\share\\"},
      {"C:/Program Files/Kestrawin.exe", "C:/Program Files/"},
      {"\\\\?\\C:\\long\\Kestrawin.exe", "\\\\?\\C:\\long\\"},
      {"Kestrawin.exe", ""},
      {"D:\\Texts\\", "D:\\Texts\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.file), c.folder) << c.file;
    // Joined again, the two parts must give the path back, so no character is lost or doubled at
    // the cut.
    EXPECT_EQ(FolderPart(c.file) + NamePart(c.file), c.file);
  }
  // A path that already ends in a delimiter stays as it is. The colon of "D:" counts as one, since
  // "D:\" would name the root and not the drive's current folder.
  for (const auto& [path, with] : {std::pair<const char*, const char*>{"D:\\Texts", "D:\\Texts\\"},
                                   {"D:\\", "D:\\"},
                                   {"D:", "D:"},
                                   {"D:/Texts/", "D:/Texts/"},
                                   {"", "\\"}}) {
    EXPECT_EQ(WithTrailingDelimiter(path), with) << path;
  }
}

TEST(ProgramPathTest, IsTheRunningExecutable) {
  const std::string path = ProgramFilePath();
  // Ends the test on a path too short for the checks below; substr(1, 2) would throw on an empty
  // one.
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  // Ties the test to the name of its own executable: renaming that target breaks this line and the
  // next.
  EXPECT_TRUE(path.ends_with("platform_tests.exe")) << path;
  EXPECT_EQ(ProgramFolder() + "platform_tests.exe", path);
  // The same file as the system opens it by its wide name.
  EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

}  // namespace
}  // namespace kestrawin
