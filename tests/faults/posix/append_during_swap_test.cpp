// Another program appends to a file while the swap that rewrites it is slowed (strace delays the
// calls that give the new copy the file's name, or the original a further one): the lines
// appended between the swap's test and the copy taking the name must never be lost. The run looks
// at the original once more after the copy took its name, puts it back with everything appended,
// and says that the file changed while it was being rewritten. With backups and without, on this
// file system and on one that strace makes refuse hard links and the exchange of two names.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

bool AsideIsThere(const TempTree& tree) {
  for (const std::string& name : tree.List()) {
    if (name.rfind(".kestrawin-", 0) == 0) return true;
  }
  return false;
}

TEST(AppendDuringSwapTest, LinesAppendedWhileTheSwapIsSlowedAreNeverLost) {
#if defined(KESTRAWIN_SANITIZED)
  GTEST_SKIP() << "the sanitizers slow the run beyond the test's margins";
#endif
  if (!StraceCanTrace()) GTEST_SKIP() << "strace cannot trace here";
  using namespace std::chrono_literals;
  for (const bool refusing : {false, true}) {
    for (const bool backup : {true, false}) {
      SCOPED_TRACE(std::string(backup ? "with backups" : "without backups") +
                   (refusing ? ", without hard links and exchange" : ""));
      TempTree tree, scratch;
      tree.Write("log.txt", "start test\n");
      // Each call that could take the name waits 0.6 s before it is made.
      const std::string delay = ":delay_enter=600000";
      const std::string injections =
          refusing ? " -e inject=linkat:error=EPERM -e inject=renameat2:error=EINVAL"
                     " -e inject=renameat" +
                         delay
                   : " -e inject=linkat" + delay + " -e inject=renameat2" + delay +
                         " -e inject=renameat" + delay;
      const std::string command =
          "strace -f -qq -o /dev/null -e trace=linkat,renameat2,renameat" + injections + " " +
          Quote(KESTRAWIN_RUN_PATH) + " --dir " + Quote(tree.Root()) +
          " --find test --replace X --mask '*.txt' --action 2 --threads 1" +
          (backup ? " --backup" : " --no-backup") + " >" + Quote(scratch.Path("report")) + " 2>&1";
      int exit_code = -1;
      std::thread run([&] { exit_code = ShellStatus(command); });
      // The copy is aside once the file is read; then the swap makes its test and waits.
      const auto give_up = std::chrono::steady_clock::now() + 10s;
      while (!AsideIsThere(tree) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(100ms);
      std::string appended;
      for (int i = 0; i < 40; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        const int fd = open(tree.Path("log.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(fd);
        appended += line;
        std::this_thread::sleep_for(5ms);
      }
      run.join();
      ASSERT_TRUE(AsideIsThere(tree) || tree.Exists("log.txt")) << "the run never began";
      EXPECT_EQ(exit_code, 0) << scratch.Read("report");
      EXPECT_EQ(tree.Read("log.txt"), "start test\n" + appended) << scratch.Read("report");
      EXPECT_NE(scratch.Read("report").find(
                    "     The file changed while it was being rewritten: file left unchanged"),
                std::string::npos)
          << scratch.Read("report");
      for (const std::string& name : tree.List()) {
        EXPECT_EQ(name.rfind(".kestrawin-", 0), std::string::npos) << "left " << name;
      }
      EXPECT_FALSE(tree.Exists("Copy of log.txt"));
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
