// kestrawin-run as a user of the command line sees it: its output, exit codes and error text.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

TEST(KestrawinRunTest, PrintsTheReportByteForByte) {
  // The tool's standard error is caught in a file in scratch, which keeps that file out of the
  // folder being searched.
  TempTree tree, scratch;
  // The byte E9 is a letter in Windows-1252 but not valid UTF-8 before a space, so the report must
  // pass it on unconverted.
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

  // With case matched, TEST meets neither test nor Test, so even the replacing action changes
  // nothing.
  const Outcome replaced = RunTool({"--dir", tree.Root(), "--find", "TEST", "--replace", "x",
                                    "--action", "2", "--match-case", "--no-backup"},
                                   scratch);
  EXPECT_EQ(replaced.exit_code, 0);
  EXPECT_EQ(replaced.out, "Files scanned: 1\nFiles changed 0\nLines changed 0\n");
}

TEST(KestrawinRunTest, FailureGivesTheErrorBoxTextAndExitCodeOne) {
  TempTree tree, scratch;
  tree.Write("T1.txt", "test\n");
  // The reported position, 5, is one past the mask's four characters, where the set is still open.
  const Outcome bad_mask = RunTool({"--dir", tree.Root(), "--mask", "[abc"}, scratch);
  EXPECT_EQ(bad_mask.exit_code, 1);
  EXPECT_EQ(bad_mask.out, "");
  EXPECT_EQ(bad_mask.err, "'[abc' is an invalid mask at (5)\n");

  // A folder takes the name the backup needs, so the backup fails, and the file must then keep its
  // text.
  tree.MakeFolder("Copy of T1.txt");
  const Outcome no_backup = RunTool({"--dir", tree.Root(), "--action", "1"}, scratch);
  EXPECT_EQ(no_backup.exit_code, 1);
  EXPECT_EQ(no_backup.err, "File access denied.\n");
  EXPECT_EQ(tree.Read("T1.txt"), "test\n");
}

// --put-back puts back the run recorded with --record, once; without backups there is nothing to
// put back.
TEST(KestrawinRunTest, PutsBackTheRecordedRunOnce) {
  TempTree tree, scratch;
  tree.Write("T1.txt", "a Test\n");
  const std::string record = scratch.Path("Kestrawin.lastrun");
  const std::vector<std::string> replace = {"--dir", tree.Root(), "--action",
                                            "2",     "--record",  record};
  ASSERT_EQ(RunTool(replace, scratch).exit_code, 0);
  EXPECT_EQ(tree.Read("T1.txt"), "a Replaced\n");
  const Outcome put_back = RunTool({"--put-back", "--record", record}, scratch);
  EXPECT_EQ(put_back.exit_code, 0);
  EXPECT_EQ(put_back.out, tree.Path("T1.txt") +
                              "\n     Put back as it was before the run\n\nFiles put back: 1\n"
                              "Files not put back: 0\n");
  EXPECT_EQ(tree.Read("T1.txt"), "a Test\n");
  // Putting back leaves no backup copy behind in the tree.
  EXPECT_FALSE(tree.Exists("Copy of T1.txt"));
  EXPECT_EQ(RunTool({"--put-back", "--record", record}, scratch).out,
            "The last run was put back already\n");

  // The file holds Test again, so this run has something to replace. Its record takes the place of
  // the used one, which is why the answer changes from put back already to no backups.
  std::vector<std::string> without_backups = replace;
  without_backups.push_back("--no-backup");
  ASSERT_EQ(RunTool(without_backups, scratch).exit_code, 0);
  EXPECT_EQ(RunTool({"--put-back", "--record", record}, scratch).out,
            "The last run kept no backups: it cannot be put back\n");
  EXPECT_EQ(tree.Read("T1.txt"), "a Replaced\n");
}

TEST(KestrawinRunTest, RejectsAWrongCommandLine) {
  TempTree scratch;
  // The first list spells out its type because the element type cannot be deduced from bare
  // braces; the others convert to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--action", "3"}, {"--line"}, {"--bogus"}, {"--line", "2"}}) {
    const Outcome outcome = RunTool(args, scratch);
    // Exit code 2 sets a wrong command line apart from a run that failed, which gives 1.
    EXPECT_EQ(outcome.exit_code, 2) << args[0];
    EXPECT_NE(outcome.err.find("usage: kestrawin-run"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrawin::testing
