// POSIX only: inode numbers, which the system gives out again as soon as a file is deleted (ext4
// at once). A file the run has rewritten is deleted by another program, which then saves another
// file of the folder by rename from a new file that gets the same number: that file must be done
// like any other, not taken for the one the run already did.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

class BetweenFilesHost : public FakeHost {
 public:
  std::function<void()> between;

 protected:
  void BetweenFiles() override {
    if (between) between();
  }
};

// One run over a.txt and b.txt; once it has rewritten one of them, another program deletes that
// one and saves the other anew on its number. Returns the file so saved, or "" when the system
// gave the number to none of the new files (another program may have taken it meanwhile).
std::string RunWithReusedNumber(int threads, const TempTree& tree, FakeHost& host) {
  tree.Write("a.txt", "one test\n");
  tree.Write("b.txt", "one test\n");
  BetweenFilesHost& between = static_cast<BetweenFilesHost&>(host);
  std::string other;
  bool tried = false;
  between.between = [&] {
    if (tried) return;
    const bool a_done = tree.Read("a.txt") == "one X\n";
    const bool b_done = tree.Read("b.txt") == "one X\n";
    if (a_done == b_done) return;
    tried = true;
    const std::string done = a_done ? "a.txt" : "b.txt";
    const ino_t number = tree.Stat(done).st_ino;
    ASSERT_EQ(unlink(tree.Path(done).c_str()), 0);
    // The system may hand out other free numbers first.
    for (int i = 0; i < 50; ++i) {
      const std::string made = "saved" + std::to_string(i);
      tree.Write(made, "two test\n");
      if (tree.Stat(made).st_ino != number) continue;
      other = a_done ? "b.txt" : "a.txt";
      ASSERT_EQ(rename(tree.Path(made).c_str(), tree.Path(other).c_str()), 0);
      return;
    }
  };
  host.SetThreads(threads);
  host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 2));
  EXPECT_TRUE(tried);
  return other;
}

TEST(InodeReuseTest, ANewFileOnTheNumberOfOneTheRunDidIsDoneLikeAnyOther) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    bool reused = false;
    for (int attempt = 0; attempt < 10 && !reused; ++attempt) {
      TempTree tree;
      BetweenFilesHost host;
      const std::string other = RunWithReusedNumber(threads, tree, host);
      if (other.empty()) continue;
      reused = true;
      EXPECT_EQ(tree.Read(other), "two X\n");
      EXPECT_EQ(tree.Read("Copy of " + other), "two test\n");
      SplitReport split = Split(host.report.lines);
      EXPECT_EQ(split.blocks[tree.Path(other)],
                (std::vector<std::string>{"Line # 1", "     two test", "     two X"}));
      EXPECT_EQ(split.summary, (std::vector<std::string>{"Files scanned: 2", "Files changed 2",
                                                         "Lines changed 2"}));
    }
    if (!reused) {
      GTEST_SKIP() << "in 10 runs the test folder's file system gave the number of a deleted file "
                      "to none of 50 new files";
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
