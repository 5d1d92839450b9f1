// POSIX only: symbolic links, dot names as hidden ones and permission bits; the Windows listing
// has its own test.
#include "platform/folder_enum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>

#include "platform/scratch_folder.h"

namespace kestrawin {
namespace {

using io_test::ScratchFolder;
using io_test::WriteBytes;

// Keyed by name, so that the order of the listing does not matter. emplace refuses a name that is
// already there, so an entry listed twice fails here and is not lost in the map.
std::map<std::string, std::uint32_t> AttributesByName(const std::vector<FolderEntry>& entries) {
  std::map<std::string, std::uint32_t> by_name;
  for (const FolderEntry& entry : entries) {
    EXPECT_TRUE(by_name.emplace(entry.name, entry.attributes).second) << "twice: " << entry.name;
  }
  return by_name;
}

class FolderEnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(folder_ / ".profile", "");
    WriteBytes(folder_ / "notes.txt", "");
    WriteBytes(folder_ / "locked.txt", "");
    chmod((folder_ / "locked.txt").c_str(), 0444);
    ASSERT_EQ(mkdir((folder_ / "sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_ / ".git").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", (folder_ / "to_sub").c_str()), 0);
    ASSERT_EQ(symlink("notes.txt", (folder_ / "to_notes").c_str()), 0);
    // Nothing named "missing" is ever made. The link must be listed all the same, as an archive
    // entry with the link bit, although its target has no attributes to ask for.
    ASSERT_EQ(symlink("missing", (folder_ / "dangling").c_str()), 0);
  }

  // Each test gets its own fixture object, so mode bits changed in one test do not reach the next.
  ScratchFolder folder_;
};

TEST_F(FolderEnumerationTest, ListsEveryEntryWithItsAttributes) {
  // With the read-only bit taken out of the mask, locked.txt shows as kAttrArchive alone. The
  // result is then the same for root, and this test needs no skip.
  const auto entries = ListFolder(folder_.path(), kAttrAnyFile & ~kAttrReadOnly);
  ASSERT_TRUE(entries.has_value());
  const std::map<std::string, std::uint32_t> expected = {
      {".", kAttrDirectory | kAttrHidden},
      {"..", kAttrDirectory | kAttrHidden},
      {".profile", kAttrArchive | kAttrHidden},
      {".git", kAttrDirectory | kAttrHidden},
      {"notes.txt", kAttrArchive},
      {"locked.txt", kAttrArchive},  // read-only not asked for
      {"sub", kAttrDirectory},
      {"to_sub", kAttrDirectory | kAttrSymLink},
      {"to_notes", kAttrArchive | kAttrSymLink},
      {"dangling", kAttrArchive | kAttrSymLink},
  };
  EXPECT_EQ(AttributesByName(*entries), expected);
  // A trailing slash lists the same folder.
  const auto again = ListFolder(folder_.path() + "/", kAttrAnyFile & ~kAttrReadOnly);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(AttributesByName(*again), expected);
}

TEST_F(FolderEnumerationTest, ReadOnlyOnlyWhenAskedFor) {
  if (io_test::RunningAsRoot()) GTEST_SKIP() << "root may write every file";
  const auto entries = ListFolder(folder_.path(), kAttrAnyFile);
  ASSERT_TRUE(entries.has_value());
  const auto by_name = AttributesByName(*entries);
  EXPECT_EQ(by_name.at("locked.txt"), kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(by_name.at("notes.txt"), kAttrArchive);
  EXPECT_EQ(by_name.at("sub"), kAttrDirectory);
}

TEST_F(FolderEnumerationTest, FailsToStartWithoutRaising) {
  // The last case gives its length, 5, to keep the zero byte: without it the string would end at
  // "sub", a folder that exists, and the listing would start.
  const std::string cases[] = {
      folder_ / "missing",
      folder_ / "notes.txt",
      "",
      folder_ / std::string(PATH_MAX, 'x'),
      folder_ / std::string("sub\0x", 5),
  };
  for (const std::string& path : cases) {
    EXPECT_FALSE(ListFolder(path, kAttrAnyFile).has_value()) << path;
  }
}

TEST_F(FolderEnumerationTest, UnreadableFolderFailsToStart) {
  if (io_test::RunningAsRoot()) GTEST_SKIP() << "root reads every folder";
  // 0300 leaves the owner write and search but not read: the folder can be entered, but its names
  // cannot be listed.
  chmod((folder_ / "sub").c_str(), 0300);
  EXPECT_FALSE(ListFolder(folder_ / "sub", kAttrAnyFile).has_value());
}

}  // namespace
}  // namespace kestrawin
