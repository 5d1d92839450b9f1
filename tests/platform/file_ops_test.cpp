/*
 * Runs the file functions against a real folder of files and symbolic links, and the
 * path-splitting functions on plain strings. The fixture builds the same small tree before each of
 * its tests, which then query, rename, delete or resolve entries in it. Where the reason for a
 * failure matters, LastOsError is read straight after the failing call, because a later call could
 * overwrite it.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/scratch_folder.h"

namespace kestrawin {
namespace {

using io_test::ReadBytes;
using io_test::ScratchFolder;
using io_test::WriteBytes;

// A folder with a file, a subfolder and links to each, and a link to nothing.
class FileOpsTest : public ::testing::Test {
 protected:
  // The link targets are relative, so the system resolves them from the folder that holds the
  // link, not from the working directory. A failed ASSERT here makes GoogleTest skip the test
  // body, so no test runs on half a tree.
  void SetUp() override {
    WriteBytes(folder_ / "file.txt", "content");
    ASSERT_EQ(mkdir((folder_ / "sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("file.txt", (folder_ / "to_file").c_str()), 0);
    ASSERT_EQ(symlink("sub", (folder_ / "to_sub").c_str()), 0);
    ASSERT_EQ(symlink("missing", (folder_ / "dangling").c_str()), 0);
  }
  // Takes a C string, so a name with a NUL inside has to be joined to folder_ as a std::string
  // instead.
  std::string Path(const char* name) const { return folder_ / name; }

  ScratchFolder folder_;
};

// The two existence checks look at what a link leads to, while IsSymbolicLink looks at the entry
// itself. So "to_sub" is both folder and link, and "dangling" is a link but neither file nor
// folder.
TEST_F(FileOpsTest, ExistenceFollowsLinks) {
  const struct {
    const char* name;
    bool file;
    bool folder;
    bool link;
  } cases[] = {
      {"file.txt", true, false, false}, {"sub", false, true, false},
      {"to_file", true, false, true},   {"to_sub", false, true, true},
      {"dangling", false, false, true}, {"missing", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(Path(c.name)), c.file) << c.name;
    EXPECT_EQ(DirectoryExists(Path(c.name)), c.folder) << c.name;
    EXPECT_EQ(IsSymbolicLink(Path(c.name)), c.link) << c.name;
  }
  // Asked again outside the loop, whose last call was a different function, so that the error read
  // next belongs to this call.
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_EQ(LastOsError(), ENOENT);
  // PATH_MAX counts the closing NUL, so PATH_MAX characters after the folder's path are too long
  // in any case.
  EXPECT_FALSE(FileExists(folder_ / std::string(PATH_MAX, 'x')));
  EXPECT_EQ(LastOsError(), ENAMETOOLONG);
  // A NUL must not cut the name short to one that exists.
  EXPECT_FALSE(FileExists(folder_ / std::string("file.txt\0x", 10)));
  EXPECT_EQ(LastOsError(), EINVAL);
}

TEST_F(FileOpsTest, RenameNeverReplaces) {
  WriteBytes(Path("target.txt"), "target");
  // Both ways of renaming must refuse alike. A refusal leaves both files as they were, so the
  // second round starts from the same state.
  for (auto rename : {&RenameFile, &RenameFileByLink}) {
    EXPECT_FALSE(rename(Path("file.txt"), Path("target.txt")));
    EXPECT_EQ(LastOsError(), EEXIST);
    EXPECT_EQ(ReadBytes(Path("target.txt")), "target");
    EXPECT_EQ(ReadBytes(Path("file.txt")), "content");
    // Not even a link whose target is missing is replaced.
    EXPECT_FALSE(rename(Path("file.txt"), Path("dangling")));
    // FileExists would be false for this name before and after, so the link itself is checked.
    EXPECT_TRUE(IsSymbolicLink(Path("dangling")));
  }
}

TEST_F(FileOpsTest, RenameMovesTheFile) {
  for (auto rename : {&RenameFile, &RenameFileByLink}) {
    // A copy followed by a delete would keep the bytes but give the file another identity;
    // comparing it shows that the file itself moved.
    const auto identity = IdentifyPath(Path("file.txt"));
    ASSERT_TRUE(rename(Path("file.txt"), Path("Copy of file.txt")));
    EXPECT_FALSE(FileExists(Path("file.txt")));
    EXPECT_EQ(ReadBytes(Path("Copy of file.txt")), "content");
    EXPECT_EQ(IdentifyPath(Path("Copy of file.txt")), identity);
    // Moved back so that the next round, and the link check after the loop, find "file.txt" again.
    ASSERT_TRUE(rename(Path("Copy of file.txt"), Path("file.txt")));
    EXPECT_FALSE(rename(Path("missing"), Path("other")));
    EXPECT_EQ(LastOsError(), ENOENT);
  }
  // A link is renamed itself, not the file it leads to.
  ASSERT_TRUE(RenameFileByLink(Path("to_file"), Path("to_file2")));
  EXPECT_TRUE(IsSymbolicLink(Path("to_file2")));
  EXPECT_TRUE(FileExists(Path("file.txt")));
}

// The links go first, while their targets still exist, to show that the targets survive. A link to
// a folder can be deleted, the folder itself cannot.
TEST_F(FileOpsTest, DeleteRemovesFilesAndLinksOnly) {
  EXPECT_TRUE(DeleteFile(Path("to_file")));
  EXPECT_FALSE(IsSymbolicLink(Path("to_file")));
  EXPECT_TRUE(FileExists(Path("file.txt")));
  EXPECT_TRUE(DeleteFile(Path("to_sub")));
  EXPECT_TRUE(DirectoryExists(Path("sub")));
  EXPECT_FALSE(DeleteFile(Path("sub")));
  EXPECT_TRUE(DirectoryExists(Path("sub")));
  EXPECT_TRUE(DeleteFile(Path("file.txt")));
  EXPECT_FALSE(FileExists(Path("file.txt")));
  EXPECT_FALSE(DeleteFile(Path("file.txt")));
  EXPECT_EQ(LastOsError(), ENOENT);
}

TEST_F(FileOpsTest, IdentityIsTheSameByEveryName) {
  const auto file = IdentifyPath(Path("file.txt"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(IdentifyPath(Path("to_file")), file);
  EXPECT_EQ(IdentifyPath(Path("sub/../file.txt")), file);
  EXPECT_EQ(IdentifyPath(Path("to_sub")), IdentifyPath(Path("sub")));
  EXPECT_NE(IdentifyPath(Path("sub")), file);
  EXPECT_FALSE(IdentifyPath(Path("dangling")).has_value());

  // open follows the link, so the descriptor must identify the file. Read access is enough for the
  // fchmod below, which depends on ownership.
  const int fd = open(Path("to_file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(IdentifyDescriptor(fd), file);
  // 06751 also sets the set-user-ID and set-group-ID bits; the result must keep just the lower
  // nine, 06751 & 0777 = 0751.
  ASSERT_EQ(fchmod(fd, 06751), 0);
  EXPECT_EQ(PermissionBits(fd), 0751);
  close(fd);
  // Nothing may open a file between the close and these checks, or the number could be in use
  // again.
  EXPECT_FALSE(IdentifyDescriptor(fd).has_value());
  EXPECT_EQ(PermissionBits(fd), -1);
  EXPECT_EQ(LastOsError(), EBADF);
}

TEST_F(FileOpsTest, ResolvedPathFollowsEveryLink) {
  // The scratch folder's own path may lead through a link, so the expected paths are built on its
  // resolved form.
  const std::string real_folder = ResolvedPath(folder_.path());
  ASSERT_FALSE(real_folder.empty());
  EXPECT_EQ(real_folder.front(), '/');
  ASSERT_EQ(symlink("to_sub", Path("to_to_sub").c_str()), 0);
  EXPECT_EQ(ResolvedPath(Path("to_to_sub")), real_folder + "/sub");
  // The ".." applies after "to_sub" has been followed, so it climbs from "sub" back to the folder.
  EXPECT_EQ(ResolvedPath(Path("to_sub/../to_file")), real_folder + "/file.txt");
  EXPECT_EQ(ResolvedPath(Path("dangling")), "");
}

// The slash stays with the folder part: a path without one has an empty folder part, and a path
// that ends in one has an empty name.
TEST(PathPartsTest, SplitAtTheLastSlash) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/home/u/notes.txt", "/home/u/", "notes.txt"},
      {"notes.txt", "", "notes.txt"},
      {"/notes.txt", "/", "notes.txt"},
      {"a/b/", "a/b/", ""},
      {"", "", ""},
      {"dir.d/file", "dir.d/", "file"},
      {"a\\b/c\\d", "a\\b/", "c\\d"},  // a backslash is part of a name here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
    // No byte may be lost or doubled at the cut.
    EXPECT_EQ(FolderPart(c.path) + NamePart(c.path), c.path);
  }
}

}  // namespace
}  // namespace kestrawin
