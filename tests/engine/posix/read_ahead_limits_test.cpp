// POSIX only: limits of open files and small file systems are set for a child process.
// A run with threads meets the limits a run on one thread meets and fails nowhere it succeeds: a
// low limit of open files, a disk with room for only a few pages more, and one with only a few
// files more. kestrawin-run with workers reading ahead against kestrawin-run alone, on the same
// tree made twice at the same place: the report and every file must be the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

// 40 folders of 5 files, each of 4,000 bytes in which every line holds the find text: a page of
// the disk each, rewritten whole; and links to two of the folders and round a loop, which the
// workers follow as the run does.
std::string TreeScript(const std::string& root) {
  return "mkdir -p " + Quote(root) + " && cd " + Quote(root) +
         " && i=0 && while [ $i -lt 40 ]; do mkdir d$i && j=0 && while [ $j -lt 5 ]; do "
         "awk -v n=$i 'BEGIN { for (k = 0; k < 250; k++) printf \"%04d test %d\\n\", k, n }' "
         "> d$i/f$j.txt || exit 1; j=$((j + 1)); done; i=$((i + 1)); done"
         " && ln -s d1 link1 && ln -s ../d2 d9/link2 && ln -s .. d4/loop";
}

// What a run left: its exit code, report and error text, and a digest of every file there.
std::string RunScript(const std::string& root, const std::string& limits, int threads,
                      const std::string& choices) {
  return TreeScript(root) + " && " + limits + " && { " + Quote(KESTRAWIN_RUN_PATH) + " --dir " +
         Quote(root) + " --find test --replace done --mask '*.txt' " + choices + " --threads " +
         std::to_string(threads) +
         "; echo \"exit $?\"; } 2>&1 && find . -type f -print0 | sort -z | xargs -0 md5sum";
}

// The first line at which two outputs part, for a short message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) {
      return "at byte " + std::to_string(i) + ": \"" + a.substr(line_start, i - line_start + 40) +
             "\" against \"" + b.substr(line_start, i - line_start + 40) + "\"";
    }
    if (a[i] == '\n') line_start = i + 1;
  }
  return a.size() == b.size() ? "none" : "one ends first";
}

Outcome Sh(const std::string& script, const TempTree& scratch) {
  return RunProgram("/bin/sh", {"-c", script}, scratch);
}

// The report names the tree by its place, which both runs share.
TEST(ReadAheadLimitsTest, AFewOpenFilesGiveTheOneThreadRun) {
  TempTree scratch;
  const std::string root = scratch.Path("tree");
  for (const char* choices : {"--action 0", "--action 2 --backup"}) {
    for (const int limit : {64, 150, 400}) {
      SCOPED_TRACE(std::string(choices) + ", open files " + std::to_string(limit));
      std::vector<Outcome> outcomes;
      for (const int threads : {1, 8}) {
        // The one-thread run has the usual limit; the other the low one, soft and hard.
        const std::string limits = threads == 1 ? "true" : "ulimit -n " + std::to_string(limit);
        outcomes.push_back(Sh(
            "rm -rf " + Quote(root) + " && " + RunScript(root, limits, threads, choices), scratch));
      }
      ASSERT_EQ(outcomes[0].exit_code, 0) << outcomes[0].err;
      EXPECT_NE(outcomes[0].out.find("exit 0"), std::string::npos);
      EXPECT_TRUE(outcomes[1].out == outcomes[0].out)
          << FirstDifference(outcomes[1].out, outcomes[0].out);
    }
  }
}

// A small file system of its own, in a mount namespace of the child's own (no privilege needed
// where user namespaces are allowed; as root, none is made, which a chroot would refuse): a run
// with threads must not run short where one thread does not, though its workers write copies
// aside ahead of the run.
TEST(ReadAheadLimitsTest, ADiskNearlyFullGivesTheOneThreadRun) {
  TempTree scratch;
  const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
  if (Sh(unshare + " true", scratch).exit_code != 0) {
    GTEST_SKIP() << "no mount namespace can be made here (" << unshare << ")";
  }
  const std::string root = scratch.Path("mounted");
  // 200 files of one page each, rewritten without backups: room for them and 2 pages more; then
  // inodes for the top folder, 40 folders, 200 files and 3 links, and 3 more.
  struct Room {
    const char* name;
    const char* options;
  } rooms[] = {{"pages", "size=808k,nr_inodes=10000"}, {"files", "size=4m,nr_inodes=247"}};
  for (const Room& room : rooms) {
    SCOPED_TRACE(room.name);
    std::vector<Outcome> outcomes;
    for (const int threads : {1, 8}) {
      const std::string mount = "mkdir -p " + Quote(root) + " && mount -t tmpfs -o " +
                                std::string(room.options) + " none " + Quote(root);
      outcomes.push_back(
          Sh(unshare + " /bin/sh -c " +
                 Quote(mount + " && " + RunScript(root, "true", threads, "--action 2 --no-backup")),
             scratch));
    }
    ASSERT_EQ(outcomes[0].exit_code, 0) << outcomes[0].err;
    EXPECT_NE(outcomes[0].out.find("exit 0"), std::string::npos);
    EXPECT_TRUE(outcomes[1].out == outcomes[0].out)
        << FirstDifference(outcomes[1].out, outcomes[0].out);
  }
}

}  // namespace
}  // namespace kestrawin::testing
