// POSIX only: symbolic links, which Wine does not make (CreateSymbolicLinkW does nothing there),
// so the Windows build cannot test them; the walk treats a link the same way on both systems.
// Links in the tree: a folder link is walked like a folder but a loop ends; a file link is
// rewritten through its target, once, and stays a link; a link that leads nowhere is passed over
// with a note. A file with further names (hard links) is rewritten under the name walked, and its
// block says that the other names keep the old text.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/fake_host.h"
#include "engine/gate.h"
#include "engine/replace_engine.h"
#include "engine/report_blocks.h"
#include "platform/scope_exit.h"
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

TEST(LinksTest, ALinkThatLeadsNowhereIsPassedOverAndTheRunGoesOn) {
  TempTree tree;
  tree.Write("a.txt", "test\n");
  tree.Write("z.txt", "test\n");
  tree.Write("plain", "not a folder\n");
  const struct {
    const char* name;
    const char* text;
  } links[] = {
      {"dangling.txt", "missing.txt"},
      {"self.txt", "self.txt"},
      {"loop1.txt", "loop2.txt"},
      {"loop2.txt", "loop1.txt"},
      {"through-a-file.txt", "plain/x.txt"},
      {"into-nothing.txt", "missing/x.txt"},
  };
  for (const auto& link : links) tree.Link(link.text, link.name);
  for (const int threads : {1, 4}) {
    for (const int action : {0, 2}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", action " + std::to_string(action));
      tree.Write("a.txt", "test\n");
      tree.Write("z.txt", "test\n");
      FakeHost host;
      host.SetThreads(threads);
      RunChoices choices = Choices(tree.Root(), "test", "X", "*.txt", action);
      choices.backup = false;
      host.RunWith(choices);
      SplitReport split = Split(host.report.lines);
      for (const auto& link : links) {
        EXPECT_EQ(split.blocks[tree.Path(link.name)],
                  (std::vector<std::string>{"     Passed over: the link leads nowhere"}))
            << link.name;
      }
      // Passed over, not scanned: the two files are, and both changed.
      EXPECT_EQ(split.summary[0], "Files scanned: 2");
      EXPECT_EQ(tree.Read("z.txt"), action == 2 ? "X\n" : "test\n");
      EXPECT_EQ(tree.Read("a.txt"), action == 2 ? "X\n" : "test\n");
    }
  }
}

TEST(LinksTest, AFileWithOtherNamesIsRewrittenUnderItsOwnAndItsBlockSaysSo) {
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    TempTree tree;
    tree.Write("a.txt", "one test\n");
    tree.MakeFolder("elsewhere");
    ASSERT_EQ(link(tree.Path("a.txt").c_str(), tree.Path("elsewhere/other.dat").c_str()), 0);
    FakeHost host;
    RunChoices choices = Choices(tree.Root(), "test", "X", "*.txt", 2);
    choices.backup = backup;
    host.RunWith(choices);
    EXPECT_EQ(host.report.lines, (std::vector<std::string>{
                                     tree.Path("a.txt"), "Line # 1", "     one test", "     one X",
                                     "     The file has other names, which keep the old text", "",
                                     "Files scanned: 1", "Files changed 1", "Lines changed 1"}));
    EXPECT_EQ(tree.Read("a.txt"), "one X\n");
    EXPECT_EQ(tree.Read("elsewhere/other.dat"), "one test\n");
    EXPECT_EQ(tree.Exists("Copy of a.txt"), backup);
  }
}

// Workers list the folder a link leads to and read its files ahead; the run walks that only when
// the link, followed at its turn, still leads there. Here the link is pointed elsewhere once a
// worker has read the file below it, while the run holds back at its first entry.
TEST(LinksTest, AFolderLinkPointedElsewhereAfterItWasReadAheadIsWalkedWhereItLeads) {
  for (const int action : {0, 2}) {
    SCOPED_TRACE("action " + std::to_string(action));
    TempTree tree;
    tree.Write("real/x.dat", "a test\n");
    tree.Write("other/y.dat", "one test\n");
    tree.Link("real", "via");
    FakeHost host;
    host.SetThreads(4);
    Gate made;
    host.on_between_files = [&] { made.Wait(); };
    host.on_file_read_ahead = [&](const std::string& path) {
      if (path != tree.Path("via/x.dat")) return;
      const ScopeExit note([&] { made.Open(); });
      std::filesystem::remove(tree.Path("via"));
      tree.Link("other", "via");
    };
    RunChoices choices = Choices(tree.Root(), "test", "X", "*.dat", action);
    choices.backup = false;
    host.RunWith(choices);
    ASSERT_TRUE(made.IsOpen()) << "the file below the link was not read ahead";
    // The two folders are walked under their own names too; a file rewritten under one of its
    // two paths is not touched under the other.
    const SplitReport split = Split(host.report.lines);
    if (action == 0) {
      EXPECT_EQ(split.blocks.count(tree.Path("via/y.dat")), 1u);
    }
    EXPECT_EQ(
        split.blocks.count(tree.Path("via/y.dat")) + split.blocks.count(tree.Path("other/y.dat")),
        action == 2 ? 1u : 2u);
    EXPECT_EQ(split.blocks.count(tree.Path("via/x.dat")), 0u);
    EXPECT_EQ(split.summary[0], "Files scanned: 3");
    EXPECT_EQ(tree.Read("real/x.dat"), action == 2 ? "a X\n" : "a test\n");
    EXPECT_EQ(tree.Read("other/y.dat"), action == 2 ? "one X\n" : "one test\n");
  }
}

}  // namespace
}  // namespace kestrawin::testing
