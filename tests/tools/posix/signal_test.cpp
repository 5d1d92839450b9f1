// POSIX only: the signals that stop a run (SIGTERM, SIGHUP and SIGPIPE besides Ctrl-C's SIGINT),
// sent through strace, which Windows has neither of.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/run_tool.h"

namespace kestrawin::testing {
namespace {

// The signal comes (from strace) while the first changed file's new copy is flushed: that file
// is finished, and the run stops before the next one, as after Ctrl-C. On the run's own thread
// alone, since strace would send one signal to each thread that flushes.
TEST(KestrawinRunTest, TerminateHangUpAndBrokenPipeStopTheRunAsCtrlCDoes) {
#if defined(KESTRAWIN_SANITIZED)
  GTEST_SKIP() << "strace and the sanitizers' start-up do not mix";
#endif
  if (!StraceCanTrace()) GTEST_SKIP() << "strace cannot trace here";
  for (const char* signal : {"INT", "TERM", "HUP", "PIPE"}) {
    SCOPED_TRACE(signal);
    TempTree tree, scratch;
    for (int i = 0; i < 6; ++i) tree.Write("T" + std::to_string(i) + ".txt", "a test\n");
    const std::string command =
        "strace -f -qq -o /dev/null -e trace=fdatasync -e inject=fdatasync:signal=" +
        std::string(signal) + ":when=1 " + Quote(KESTRAWIN_RUN_PATH) + " --dir " +
        Quote(tree.Root()) + " --action 2 --no-backup --find test --replace done --threads 1 >" +
        Quote(scratch.Path("out")) + " 2>" + Quote(scratch.Path("err"));
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << scratch.Read("err");
    const std::string out = scratch.Read("out");
    EXPECT_NE(
        out.find("\nSearch interrupted\nFiles scanned: 1\nFiles changed 1\nLines changed 1\n"),
        std::string::npos)
        << out;
    int changed = 0;
    for (int i = 0; i < 6; ++i) {
      const std::string now = tree.Read("T" + std::to_string(i) + ".txt");
      EXPECT_TRUE(now == "a test\n" || now == "a done\n") << now;
      changed += now == "a done\n";
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tree.List().size(), 6u) << "nothing is left beside the files";
  }
}

}  // namespace
}  // namespace kestrawin::testing
