// POSIX only: symbolic links, which Wine does not make (CreateSymbolicLinkW does nothing there),
// so the Windows build cannot test them; the walk treats a link the same way on both systems.
// Links in the tree: a folder link is walked like a folder but a loop ends; a file link is
// rewritten through its target, once, and stays a link.
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/fake_host.h"
#include "engine/replace_engine.h"
#include "engine/report_blocks.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

TEST(LinksTest, FolderLinkToAnAncestorEndsTheLoop) {
  TempTree tree;
  tree.Write("a.txt", "test\n");
  tree.Write("sub/b.txt", "test\n");
  ASSERT_EQ(symlink(tree.Root().c_str(), tree.Path("sub/loop").c_str()), 0);
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 0));
  EXPECT_EQ(Split(host.report.lines).summary[0], "Files scanned: 2");
}

TEST(LinksTest, FolderLinkToASiblingIsWalkedButRewritesNothingTwice) {
  TempTree tree;
  tree.Write("real/b.txt", "test\n");
  ASSERT_EQ(symlink("real", tree.Path("alias").c_str()), 0);
  FakeHost host;
  RunChoices choices = Choices(tree.Root(), "test", "Xtest", "*.txt", 2);
  choices.backup = false;
  host.RunWith(choices);
  EXPECT_EQ(tree.Read("real/b.txt"), "Xtest\n");
  EXPECT_EQ(Split(host.report.lines).summary,
            (std::vector<std::string>{"Files scanned: 2", "Files changed 1", "Lines changed 1"}));
}

TEST(LinksTest, FileLinkIsRewrittenThroughItsTargetOnce) {
  TempTree tree;
  tree.Write("real/target.txt", "test\n");
  ASSERT_EQ(symlink("real/target.txt", tree.Path("link.txt").c_str()), 0);
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "Xtest", "*.txt", 2));
  EXPECT_EQ(tree.Read("real/target.txt"), "Xtest\n");
  EXPECT_EQ(tree.Read("real/Copy of target.txt"), "test\n");
  EXPECT_TRUE(S_ISLNK(tree.Stat("link.txt").st_mode));
  EXPECT_FALSE(tree.Exists("Copy of link.txt"));
  const SplitReport split = Split(host.report.lines);
  EXPECT_EQ(split.blocks.size(), 1u);
  EXPECT_EQ(split.summary,
            (std::vector<std::string>{"Files scanned: 2", "Files changed 1", "Lines changed 1"}));
}

}  // namespace
}  // namespace kestrawin::testing
