// POSIX only: symbolic links, and "/" as the only delimiter; Windows has its own test.
#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  void SetUp() override {
    WriteBytes(folder_ / "file.txt", "content");
    ASSERT_EQ(mkdir((folder_ / "sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("file.txt", (folder_ / "to_file").c_str()), 0);
    ASSERT_EQ(symlink("sub", (folder_ / "to_sub").c_str()), 0);
    ASSERT_EQ(symlink("missing", (folder_ / "dangling").c_str()), 0);
  }
  std::string Path(const char* name) const { return folder_ / name; }

  ScratchFolder folder_;
};

TEST_F(FileOpsTest, ExistenceFollowsLinks) {
  const struct {
    const char* name;
    bool file;
    bool folder;
  } cases[] = {
      {"file.txt", true, false}, {"sub", false, true},       {"to_file", true, false},
      {"to_sub", false, true},   {"dangling", false, false}, {"missing", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(Path(c.name)), c.file) << c.name;
    EXPECT_EQ(DirectoryExists(Path(c.name)), c.folder) << c.name;
  }
  EXPECT_FALSE(FileExists(folder_ / std::string(PATH_MAX, 'x')));
  EXPECT_NE(PathRefusal(folder_ / std::string(PATH_MAX, 'x')), 0);
  // A NUL must not cut the name short to one that exists.
  EXPECT_FALSE(FileExists(folder_ / std::string("file.txt\0x", 10)));
  EXPECT_NE(PathRefusal(folder_ / std::string("file.txt\0x", 10)), 0);
  EXPECT_EQ(PathRefusal(Path("file.txt")), 0);
}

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
      {"a\\b/c\\d", "a\\b/", "c\\d"},                      // a backslash is part of a name here
      {"/opt/k:w\\Kestrawin", "/opt/", "k:w\\Kestrawin"},  // and so is a colon
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
    EXPECT_EQ(FolderPart(c.path) + NamePart(c.path), c.path);
  }
  for (const auto& [path, with] : {std::pair<const char*, const char*>{"/home/u", "/home/u/"},
                                   {"/home/u/", "/home/u/"},
                                   {"/", "/"},
                                   {"", "/"},
                                   {"rel", "rel/"}}) {
    EXPECT_EQ(WithTrailingDelimiter(path), with) << path;
  }
}

}  // namespace
}  // namespace kestrawin
