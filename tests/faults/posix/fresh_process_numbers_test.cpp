// In a fresh space of process numbers (a container, here `unshare --pid --fork --mount-proc`) every
// run gets the same process number. A run killed there leaves hidden files whose names carry that
// number; the next run in a fresh space, with the same number, must neither trip over them nor
// leave them: it takes names of its own, cleans up every leftover it can be sure of and says so.
// The leftovers of an earlier version (names of the process number and a serial alone) are there
// too, more of them than any run makes in one folder: the ".new" go, the ".old" are left, since
// nothing tells whose they are.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "faults/swept_files.h"
#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

// The command that runs what follows it in a fresh space of process numbers; empty when none can
// be made here.
std::string FreshSpace() {
  for (const std::string& unshare :
       {std::string("unshare --pid --fork --mount-proc"),
        std::string("unshare --user --map-root-user --pid --fork --mount-proc")}) {
    if (ShellStatus(unshare + " true >/dev/null 2>&1") == 0) return unshare + " ";
  }
  return "";
}

// kestrawin-run under strace, which makes its process number the same in every fresh space (the
// space's first process is strace, the run its child); `inject` kills it where asked.
std::string RunIn(const std::string& space, const TempTree& tree, const std::string& inject) {
  return space + "strace -f -qq -o /dev/null -e trace=linkat,renameat2,renameat" + inject + " " +
         Quote(KESTRAWIN_RUN_PATH) + " --dir " + Quote(tree.Root()) +
         " --find test --replace X --mask '*.txt' --action 2 --threads 1 --backup";
}

std::set<std::string> Hidden(const TempTree& tree) {
  std::set<std::string> hidden;
  for (const std::string& name : tree.List()) {
    if (IsHidden(name)) hidden.insert(name);
  }
  return hidden;
}

TEST(FreshProcessNumbersTest, ARunAfterAKilledOneWithTheSameNumberTakesNamesOfItsOwnAndCleansUp) {
#if defined(KESTRAWIN_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own start-up calls would take the kill";
#endif
  if (!StraceCanTrace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string space = FreshSpace();
  if (space.empty()) GTEST_SKIP() << "no fresh space of process numbers can be made here";
  for (const int kill_at : {1, 2, 5}) {
    SCOPED_TRACE("killed at the link or rename " + std::to_string(kill_at));
    TempTree tree, scratch;
    for (int i = 0; i < 8; ++i) tree.Write("f" + std::to_string(i) + ".txt", "one test\n");
    tree.Write("Copy of f0.txt", "older\n");
    // Killed at its kill_at-th call that gives a name.
    const int killed = ShellStatus(
        RunIn(space, tree,
              " -e inject=linkat,renameat2,renameat:signal=KILL:when=" + std::to_string(kill_at)) +
        " >/dev/null 2>&1");
    EXPECT_NE(killed, 0);
    const std::set<std::string> left = Hidden(tree);
    ASSERT_FALSE(left.empty()) << "the kill left nothing to clean up";
    // Their process number, the one the next run gets too.
    const std::string& one = *left.begin();
    const std::string number = one.substr(11, one.find('-', 11) - 11);
    for (int serial = 0; serial < 150; ++serial) {
      tree.Write(".kestrawin-" + number + "-" + std::to_string(serial) + ".new", "x");
    }
    tree.Write(".kestrawin-" + number + "-0.old", "an older version's\n");

    const std::string report = scratch.Path("report");
    EXPECT_EQ(ShellStatus(RunIn(space, tree, "") + " >" + Quote(report) + " 2>&1"), 0)
        << scratch.Read("report");
    const std::string text = scratch.Read("report");
    EXPECT_NE(text.find("     Cleaned up after an interrupted run: "), std::string::npos) << text;
    EXPECT_NE(text.find("     Left in place after an interrupted run: 1 hidden file\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(Hidden(tree), (std::set<std::string>{".kestrawin-" + number + "-0.old"}));
    for (int i = 0; i < 8; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      EXPECT_EQ(tree.Read(name), "one X\n") << name;
      EXPECT_EQ(tree.Read("Copy of " + name), "one test\n") << name;
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
