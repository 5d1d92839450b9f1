// POSIX only, where a file name may hold a line break: such a name cannot fake report lines.
#include <string>

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

TEST(KestrawinRunTest, ANameWithLineBreaksStaysOneQuotedReportLine) {
  TempTree tree, scratch;
  // Printed raw, this name would put a false count on a line of its own.
  const std::string name = "T1.txt\nFiles scanned: 999\nx.txt";
  tree.Write(name, "test\n");
  // The report must be the same for one thread and for four.
  for (const char* threads : {"1", "4"}) {
    for (const char* action : {"0", "2"}) {
      SCOPED_TRACE(std::string("threads ") + threads + ", action " + action);
      const Outcome run = RunTool({"--dir", tree.Root(), "--mask", "*", "--find", "test",
                                   "--replace", "done", "--action", action, "--threads", threads},
                                  scratch);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      // Here each break is two characters, a backslash and an n, and quotes enclose the whole
      // path.
      const std::string quoted = "\"" + tree.Path("T1.txt") + "\\nFiles scanned: 999\\nx.txt\"";
      const std::string changed = std::string(action) == "0" ? "flagged for change " : "changed ";
      EXPECT_EQ(run.out, quoted + "\nLine # 1\n     test\n     done\n\nFiles scanned: 1\nFiles " +
                             changed + "1\nLines " + changed + "1\n");
      // Action 2 has turned test into done, so the text is written again for the four-thread round
      // to find.
      if (std::string(action) == "2") tree.Write(name, "test\n");
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
