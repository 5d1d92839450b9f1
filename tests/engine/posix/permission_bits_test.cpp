// POSIX only: permission bits. (On Windows the copy takes the file's attributes; the platform's
// Windows folder test checks them.)
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/fake_host.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

TEST(RewriteTest, NewCopyKeepsThePermissionBits) {
  for (mode_t mode : {0755, 0600, 0444}) {
    TempTree tree;
    tree.Write("run.sh", "echo test\n");
    chmod(tree.Path("run.sh").c_str(), mode);
    FakeHost host;
    host.RunWith(Choices(tree.Root(), "test", "X", "*.sh", 2));
    EXPECT_EQ(tree.Read("run.sh"), "echo X\n");
    EXPECT_EQ(tree.Stat("run.sh").st_mode & 07777, mode);
    EXPECT_EQ(tree.Stat("Copy of run.sh").st_mode & 07777, mode);
  }
}

}  // namespace
}  // namespace kestrawin::testing
