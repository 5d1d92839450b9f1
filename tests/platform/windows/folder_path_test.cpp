// Windows only: drive letters, "\" and "/" as delimiters, UNC roots, the hidden attribute.
#include "platform/folder_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_enum.h"
#include "platform/scratch_folder.h"
#include "platform/volumes.h"

namespace kestrawin {
namespace {

using io_test::MakeFolder;
using io_test::ScratchFolder;
using io_test::WriteBytes;

// A closing delimiter goes, except at a root, which keeps or gains one: "C:\" stays and
// "\\server\share" becomes "\\server\share\". A ".." at the root stays there.
TEST(FolderPathTest, NormalFormAndTheFoldersFromTheRoot) {
  const struct {
    const char* path;
    const char* normal;
  } cases[] = {
      {"C:\\a\\.\\b\\..\\c\\", "C:\\a\\c"},
      {"C:/a//b/", "C:\\a\\b"},
      {"C:\\", "C:\\"},
      {"C:\\..", "C:\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalFolderPath(c.path), c.normal) << c.path;

  const auto steps = [](const std::string& folder) {
    std::vector<std::string> shown;
    // Each step is shown as "path|name"; a root has its whole path for a name, the folders below
    // it just their last part.
    for (const FolderStep& step : FoldersFromTheRoot(folder)) {
      shown.push_back(step.path + "|" + step.name);
    }
    return shown;
  };
  EXPECT_EQ(steps("C:\\Texts\\Old"),
            (std::vector<std::string>{"C:\\|C:\\", "C:\\Texts|Texts", "C:\\Texts\\Old|Old"}));
  EXPECT_EQ(steps("D:\\"), (std::vector<std::string>{"D:\\|D:\\"}));
  // Server and share together make up the root, so there is no step for the server alone.
  EXPECT_EQ(steps("\\\\server\\share\\dir"),
            (std::vector<std::string>{"\\\\server\\share\\|\\\\server\\share\\",
                                      "\\\\server\\share\\dir|dir"}));
  // The drive's letter, and the bare drive that the system resolves to its current folder.
  EXPECT_EQ(DriveLetterOf(MountedVolume{"D:\\", VolumeKind::kFixed, ""}), 'd');
  EXPECT_EQ(EntryFolderOf(MountedVolume{"D:\\", VolumeKind::kFixed, ""}), "d:");
}

// The list must hold "sub" alone, so the file and the entries "." and ".." are left out as well as
// the hidden folder.
TEST(FolderPathTest, SubfoldersAreTheFoldersThatAreNotHidden) {
  ScratchFolder scratch;
  MakeFolder(scratch / "sub");
  MakeFolder(scratch / "secret");
  WriteBytes(scratch / "file.txt", "");
  // The attribute hides the folder, not its name, so it has to be set before the listing.
  ASSERT_TRUE(SetFileAttributesA((scratch / "secret").c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::vector<std::string> names = ListSubfolderNames(scratch.path());
  EXPECT_EQ(names, (std::vector<std::string>{"sub"}));
}

}  // namespace
}  // namespace kestrawin
