// POSIX only: a path of more than 5,000 bytes, made one folder at a time with openat, past what
// the system takes in one call (Windows has its own long paths: the platform's folder test).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "hostile/deep_chain.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

Lines Summary(int scanned, int changed, int lines) {
  return {"Files scanned: " + std::to_string(scanned), "Files changed " + std::to_string(changed),
          "Lines changed " + std::to_string(lines)};
}

TEST(EdgeTableTest, APathOfFiveThousandBytesIsRewrittenLikeAnyOther) {
  for (bool backup : {true, false}) {
    TempTree tree;
    DeepChain chain(tree.Root(), 25, std::string(199, 'd'));
    ASSERT_EQ(chain.made(), 25);
    ASSERT_GT(chain.FolderPath(25).size(), 5000u);
    FakeHost host;
    RunChoices choices = Choices(tree.Root(), "test", "X", "*.txt", 2);
    choices.backup = backup;
    host.RunWith(choices);
    const SplitReport split = Split(host.report.lines);
    EXPECT_EQ(split.blocks.count(chain.FolderPath(25) + "t.txt"), 1u);
    EXPECT_EQ(split.summary, Summary(3, 3, 3));
    EXPECT_EQ(chain.ReadAt(25, "t.txt"), "X\n");
    const std::set<std::string> names =
        backup ? std::set<std::string>{"t.txt", "Copy of t.txt"} : std::set<std::string>{"t.txt"};
    EXPECT_EQ(chain.NamesAt(25), names);
  }
}

}  // namespace
}  // namespace kestrawin::testing
