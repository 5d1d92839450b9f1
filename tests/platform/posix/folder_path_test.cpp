// POSIX only: "/" as the one root and delimiter, dot names as hidden folders, symbolic links.
#include "platform/folder_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_enum.h"
#include "platform/scratch_folder.h"
#include "platform/volumes.h"
#include "platform/working_folder.h"

namespace kestrawin {
namespace {

using io_test::MakeFolder;
using io_test::ScratchFolder;
using io_test::WriteBytes;

TEST(FolderPathTest, NormalFormAndTheFoldersFromTheRoot) {
  // In "/a/./b/../c/" the "." drops out and ".." takes "b" with it, which leaves "/a/c". At the
  // root ".." has nothing to take away. The relative "sub/" is joined to the working folder.
  const struct {
    std::string path;
    std::string normal;
  } cases[] = {
      {"/a/./b/../c/", "/a/c"}, {"/", "/"},
      {"//x//y//", "/x/y"},     {"/..", "/"},
      {"/a/..", "/"},           {"sub/", WorkingFolder() + "/sub"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalFolderPath(c.path), c.normal) << c.path;

  // Writes each step as "path|name", so one comparison checks paths, names and order. The root's
  // name is its path, hence "/|/".
  const auto steps = [](const std::string& folder) {
    std::vector<std::string> shown;
    for (const FolderStep& step : FoldersFromTheRoot(folder)) {
      shown.push_back(step.path + "|" + step.name);
    }
    return shown;
  };
  EXPECT_EQ(steps("/home/ann"), (std::vector<std::string>{"/|/", "/home|home", "/home/ann|ann"}));
  EXPECT_EQ(steps("/"), (std::vector<std::string>{"/|/"}));
  // Every volume is the one root's: the drive letter is "/".
  EXPECT_EQ(DriveLetterOf(MountedVolume{"/home", VolumeKind::kFixed, ""}), '/');
  EXPECT_EQ(EntryFolderOf(MountedVolume{"/home", VolumeKind::kFixed, ""}), "/home");
}

TEST(FolderPathTest, SubfoldersAreTheFoldersAndTheirLinksThatAreNotHidden) {
  ScratchFolder scratch;
  MakeFolder(scratch / "sub");
  MakeFolder(scratch / ".git");
  WriteBytes(scratch / "file.txt", "");
  ASSERT_EQ(symlink("sub", (scratch / "to_sub").c_str()), 0);
  // A link counts by what it leads to: to_sub reaches a folder and is listed, while this one
  // reaches nothing and is left out.
  ASSERT_EQ(symlink("missing", (scratch / "dangling").c_str()), 0);
  std::vector<std::string> names = ListSubfolderNames(scratch.path());
  // Sorted, so that the comparison does not rest on the order in which the names were listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "to_sub"}));
}

}  // namespace
}  // namespace kestrawin
