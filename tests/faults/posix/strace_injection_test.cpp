// Fails the N-th write(2) of kestrawin-run from outside, through strace's fault injection, which
// needs no seam in the program: each rewritten file is then either its original or its whole
// change, and the run ends with the error box's text for a full disk.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

TEST(StraceInjectionTest, FullDiskAtEachWriteLosesNothing) {
#if defined(KESTRAWIN_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own start-up writes would take the injected faults";
#endif
  if (!StraceCanTrace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string before[] = {"one test\n", "test\r\ntest\r\n",
                                std::string(300000, 'x') + "test"};
  const std::string after[] = {"one done\n", "done\r\ndone\r\n", std::string(300000, 'x') + "done"};
  int failed_runs = 0;
  // On the run's own thread alone: strace counts each thread's calls apart.
  for (int nth = 1; nth <= 8; ++nth) {
    TempTree tree, scratch;
    for (int i = 0; i < 3; ++i) tree.Write("f" + std::to_string(i) + ".txt", before[i]);
    const std::string command =
        "strace -f -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=" +
        std::to_string(nth) + " " + Quote(KESTRAWIN_RUN_PATH) + " --dir " + Quote(tree.Root()) +
        " --find test --replace done --mask '*.txt' --action 2 --no-backup --threads 1 >" +
        Quote(scratch.Path("out")) + " 2>" + Quote(scratch.Path("err"));
    const int exit_code = ShellStatus(command);
    const std::string err = scratch.Read("err");
    for (int i = 0; i < 3; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      const std::string now = tree.Read(name);
      EXPECT_TRUE(now == before[i] || now == after[i]) << "write " << nth << ": " << name;
    }
    EXPECT_EQ(tree.List().size(), 3u) << "write " << nth << ": stray files";
    if (err == "I/O error 112.\n") {
      EXPECT_EQ(exit_code, 1);
      ++failed_runs;
    } else {
      // The injected write was the report's own, or none was left to fail.
      EXPECT_TRUE(err.empty() || err.find("report could not be written") != std::string::npos)
          << err;
    }
  }
  EXPECT_GT(failed_runs, 0);
}

}  // namespace
}  // namespace kestrawin::testing
