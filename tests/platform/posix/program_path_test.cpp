// Linux only: "/" is the one delimiter, and /proc/self/exe names the program.
#include "platform/program_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrawin {
namespace {

TEST(program_path, FolderKeepsItsTrailingSlash) {
  EXPECT_EQ(FolderOfFile("/opt/kestrawin/Kestrawin"), "/opt/kestrawin/");
  EXPECT_EQ(FolderOfFile("/Kestrawin"), "/");
  EXPECT_EQ(FolderOfFile("/opt/kestrawin/Kestrawin (deleted)"), "/opt/kestrawin/");
  EXPECT_EQ(FolderOfFile("/opt/k:w\\Kestrawin"), "/opt/");  // ":" and "\" are name bytes here
  EXPECT_EQ(FolderOfFile("Kestrawin"), "");
}

TEST(program_path, IsTheRunningExecutable) {
  const std::string path = ProgramFilePath();
  EXPECT_TRUE(path.starts_with('/')) << path;
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe")) << path;
  EXPECT_EQ(ProgramFolder() + std::filesystem::path(path).filename().string(), path);
}

}  // namespace
}  // namespace kestrawin
