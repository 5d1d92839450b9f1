// kestrawin-run as a user of the command line sees it: its output, exit codes and error text.
#include <sys/wait.h>

#include <cstdlib>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

TEST(KestrawinRun, PrintsTheReportByteForByte) {
  TempTree tree, scratch;
  tree.Write("T1.txt", "a test\r\n\xE9 Test\n");
  const Outcome shown = RunTool({"--dir", tree.Root(), "--find", "test", "--replace", "Replaced",
                                 "--code-page", "WINDOWS-1252"},
                                scratch);
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.out, tree.Path("T1.txt") +
                           "\nLine # 1\n     a test\n     a Replaced\nLine # 2\n     \xE9 Test\n"
                           "     \xE9 Replaced\n\nFiles scanned: 1\nFiles flagged for change 1\n"
                           "Lines flagged for change 2\n");
  EXPECT_EQ(tree.Read("T1.txt"), "a test\r\n\xE9 Test\n");

  const Outcome replaced = RunTool({"--dir", tree.Root(), "--find", "TEST", "--replace", "x",
                                    "--action", "2", "--match-case", "--no-backup"},
                                   scratch);
  EXPECT_EQ(replaced.exit_code, 0);
  EXPECT_EQ(replaced.out, "Files scanned: 1\nFiles changed 0\nLines changed 0\n");
}

TEST(KestrawinRun, FailureGivesTheErrorBoxTextAndExitCodeOne) {
  TempTree tree, scratch;
  tree.Write("T1.txt", "test\n");
  const Outcome bad_mask = RunTool({"--dir", tree.Root(), "--mask", "[abc"}, scratch);
  EXPECT_EQ(bad_mask.exit_code, 1);
  EXPECT_EQ(bad_mask.out, "");
  EXPECT_EQ(bad_mask.err, "'[abc' is an invalid mask at (5)\n");

  tree.MakeFolder("Copy of T1.txt");
  const Outcome no_backup = RunTool({"--dir", tree.Root(), "--action", "1"}, scratch);
  EXPECT_EQ(no_backup.exit_code, 1);
  EXPECT_EQ(no_backup.err, "File access denied.\n");
  EXPECT_EQ(tree.Read("T1.txt"), "test\n");
}

// The signal comes (from strace) while the first changed file's new copy is flushed: that file
// is finished, and the run stops before the next one, as after Ctrl-C. On the run's own thread
// alone, since strace would send one signal to each thread that flushes.
TEST(KestrawinRun, TerminateHangUpAndBrokenPipeStopTheRunAsCtrlCDoes) {
#if defined(KESTRAWIN_SANITIZED)
  GTEST_SKIP() << "strace and the sanitizers' start-up do not mix";
#endif
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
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

TEST(KestrawinRun, RejectsAWrongCommandLine) {
  TempTree scratch;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--action", "3"}, {"--line"}, {"--bogus"}, {"--line", "2"}}) {
    const Outcome outcome = RunTool(args, scratch);
    EXPECT_EQ(outcome.exit_code, 2) << args[0];
    EXPECT_NE(outcome.err.find("usage: kestrawin-run"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrawin::testing
