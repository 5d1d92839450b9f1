// Whole runs over small temporary trees: the report's exact lines, the summary in both wordings,
// the skip rules, the mask, and what a folder start lets the user change.
#include <gtest/gtest.h>

#include "engine/replace_engine.h"
#include "engine/replace_in_line.h"
#include "fake_host.h"
#include "platform/failure.h"
#include "platform/input_file.h"
#include "report_blocks.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(RunTest, ReportsTheExampleBlockAndSummaryInBothWordings) {
  TempTree tree;
  const std::string original = "line one\nline two\nThis is a test\n";
  tree.Write("notes.txt", original);
  RunChoices choices = Choices(tree.Root(), "Test", "Replaced", "*.txt");

  FakeHost display;
  display.RunWith(choices);
  EXPECT_EQ(
      display.report.lines,
      (Lines{tree.Path("notes.txt"), "Line # 3", "     This is a test", "     This is a Replaced",
             "", "Files scanned: 1", "Files flagged for change 1", "Lines flagged for change 1"}));
  EXPECT_EQ(tree.Read("notes.txt"), original);
  // The exact list, rather than a check of notes.txt alone, also catches a backup or a leftover
  // working file made by a run that should only display.
  EXPECT_EQ(tree.List(), (std::set<std::string>{"notes.txt"}));

  FakeHost replace;
  choices.action = RunAction::kReplaceThroughout;
  replace.RunWith(choices);
  EXPECT_EQ(replace.report.lines, (Lines{tree.Path("notes.txt"), "Line # 3", "     This is a test",
                                         "     This is a Replaced", "", "Files scanned: 1",
                                         "Files changed 1", "Lines changed 1"}));
  EXPECT_EQ(tree.Read("notes.txt"), "line one\nline two\nThis is a Replaced\n");
  EXPECT_EQ(tree.Read("Copy of notes.txt"), original);
}

// Lines are counted, not occurrences: a.txt holds "test" three times on two lines, so the count is
// 2. The empty c.txt still counts as scanned, while d.dat fails the mask and does not, which gives
// 3.
TEST(RunTest, SummaryCountsFilesAndLines) {
  TempTree tree;
  tree.Write("a.txt", "test\nnone\ntest test\n");
  tree.Write("b.txt", "none\n");
  tree.Write("c.txt", "");
  tree.Write("d.dat", "test\n");
  // The order matters because the rounds share the tree. Action 0 must see the file unchanged,
  // then 2 and -1 each rewrite it once.
  for (int action : {0, 2, -1}) {
    FakeHost host;
    RunChoices choices = Choices(tree.Root(), "test", "test2", "*.txt", action);
    choices.backup = false;
    host.RunWith(choices);
    const SplitReport split = Split(host.report.lines);
    if (action == 0) {
      EXPECT_EQ(split.summary, (Lines{"Files scanned: 3", "Files flagged for change 1",
                                      "Lines flagged for change 2"}));
    } else {
      // The second replace round finds "test" again inside "test2".
      EXPECT_EQ(split.summary, (Lines{"Files scanned: 3", "Files changed 1", "Lines changed 2"}))
          << "action " << action;
    }
    // Only a.txt gets a block; b.txt and c.txt are scanned but add nothing to the report above the
    // summary.
    EXPECT_EQ(split.blocks.size(), 1u);
  }
  // Each replace round adds one "2" to every occurrence: "test" becomes "test2" under action 2,
  // then "test22" under -1. A single 2 here would mean that one of the rounds wrote nothing.
  EXPECT_EQ(tree.Read("a.txt"), "test22\nnone\ntest22 test22\n");
  EXPECT_FALSE(tree.Exists("Copy of a.txt"));
}

TEST(RunTest, EmptyTreeEndsWithZeros) {
  TempTree tree;
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "x", "y", "*", 2));
  EXPECT_EQ(host.report.lines, (Lines{"Files scanned: 0", "Files changed 0", "Lines changed 0"}));
  // A start folder that does not exist is no failure: the run ends normally with the same zeros as
  // an empty tree, here in the display wording.
  FakeHost missing;
  missing.RunWith(Choices(tree.Path("no such folder"), "x", "y", "*", 0));
  EXPECT_EQ(missing.report.lines, (Lines{"Files scanned: 0", "Files flagged for change 0",
                                         "Lines flagged for change 0"}));
}

// The second search matches nothing, so its whole report is the three summary lines. Any block for
// a.txt would be left over from the first run on the same host.
TEST(RunTest, EveryRunEmptiesThePreviousReport) {
  TempTree tree;
  tree.Write("a.txt", "test\n");
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "x", "*.txt"));
  host.RunWith(Choices(tree.Root(), "none", "x", "*.txt"));
  EXPECT_EQ(host.report.lines, (Lines{"Files scanned: 1", "Files flagged for change 0",
                                      "Lines flagged for change 0"}));
}

TEST(WalkTest, SkipRules) {
  TempTree tree;
  // Near misses of the skip rules: RECYCLER and Recycled2 are not RECYCLED, and a folder whose own
  // name fits the file mask is still walked as a folder.
  const char* processed[] = {"a.txt", "RECYCLER/f.txt", "Recycled2/g.txt", "sub.txt/h.txt",
                             "deep/er/i.txt"};
  // The rules ignore letter case and hold for folders as well as files: a skipped folder hides the
  // files below it even when their own names are ordinary.
  const char* skipped[] = {".hidden.txt",        "copy of b.txt",   "COPY OF b2.txt",
                           "Copy of Docs/c.txt", "RECYCLED/d.txt",  "recycled/d2.txt",
                           "$Recycle.Bin/e.txt", "$RECYCLE/e2.txt", ".dot/j.txt"};
  for (const char* name : processed) tree.Write(name, "test\n");
  for (const char* name : skipped) tree.Write(name, "test\n");
  // Holds the find text but has no extension, so only the mask "*.txt" keeps it out of the report
  // and the count.
  tree.Write("readme", "test\n");

  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "x", "*.txt"));
  const SplitReport split = Split(host.report.lines);
  std::set<std::string> reported;
  for (const auto& [path, lines] : split.blocks) reported.insert(path);
  std::set<std::string> expected;
  for (const char* name : processed) expected.insert(tree.Path(name));
  EXPECT_EQ(reported, expected);
  // Every file in the tree contains "test", so a count of 5 shows that skipped files are not
  // opened for the count either, not merely left without a block.
  EXPECT_EQ(split.summary[0], "Files scanned: 5");

  FakeHost flat;
  RunChoices choices = Choices(tree.Root(), "test", "x", "*.txt");
  choices.recurse = false;
  flat.RunWith(choices);
  EXPECT_EQ(Split(flat.report.lines).blocks.size(), 1u);
  EXPECT_EQ(Split(flat.report.lines).summary[0], "Files scanned: 1");
}

TEST(WalkTest, FilesOfAFolderListedAfterASubfolderComeAfterEverythingBelowIt) {
  TempTree tree;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) tree.Write(name, "test\n");
  for (const char* name : {"s1/a.txt", "s1/t/b.txt", "s2/c.txt"}) tree.Write(name, "test\n");
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "x", "*.txt"));
  // Each folder's files and subtrees stand together, in the order the folder lists them: the
  // paths of one subtree form one contiguous run of the report.
  Lines paths;
  // Only the heading line of a block starts with the root. Cutting the root off leaves a path that
  // can be compared with the relative prefixes below.
  for (const std::string& line : host.report.lines) {
    if (line.rfind(tree.Root(), 0) == 0) paths.push_back(line.substr(tree.Root().size()));
  }
  ASSERT_EQ(paths.size(), 7u);
  // The folder's listing order is not fixed, so the test asks for contiguity instead of an exact
  // sequence. Two paths at places 2 and 3 give 3 - 2 + 1 = 2, equal to their count; at 2 and 4 the
  // span is 3 and the check fails.
  for (const std::string prefix : {"s1/", "s1/t/", "s2/"}) {
    // With these start values a prefix that matches nothing fails too: 0 - 7 + 1 wraps round to a
    // huge unsigned number, which is not the count 0.
    std::size_t first = paths.size(), last = 0, count = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i].rfind(SystemRelative(prefix), 0) == 0) {
        first = std::min(first, i);
        last = i;
        ++count;
      }
    }
    EXPECT_EQ(last - first + 1, count) << prefix;
  }
}

TEST(MaskTest, EmptyMaskProcessesNothingButStillWalks) {
  TempTree tree;
  tree.Write("a.txt", "test\n");
  tree.Write("s/b.txt", "test\n");
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "x", ""));
  EXPECT_EQ(host.report.lines, (Lines{"Files scanned: 0", "Files flagged for change 0",
                                      "Lines flagged for change 0"}));
  // The pump is called once at each folder's start, so the count shows that the walk went into s/
  // although no file could match.
  EXPECT_EQ(host.pumps, 2);  // the top folder and s/
}

TEST(MaskTest, InvalidMaskEndsTheRunAtTheFirstFile) {
  TempTree tree;
  tree.MakeFolder("only/folders");
  FakeHost folders;
  folders.RunWith(Choices(tree.Root(), "test", "x", "[abc"));
  EXPECT_EQ(folders.report.lines.size(), 3u);

  tree.Write("only/a.txt", "test\n");
  FakeHost host;
  try {
    host.RunWith(Choices(tree.Root(), "test", "x", "[abc"));
    FAIL() << "the run went through";
  } catch (const EMaskException& failure) {
    // "[abc" has four characters, so 5 is the place just past its end, counting from one: the
    // bracket is never closed.
    EXPECT_EQ(failure.Message(), "'[abc' is an invalid mask at (5)");
    EXPECT_EQ(ErrorBoxText(failure.Message()), "'[abc' is an invalid mask at (5)");
  }
  EXPECT_TRUE(host.report.lines.empty());
  // The running state must be cleared when an exception leaves the run, or the host would go on
  // ignoring later starts as it does during a run. The summary is not written in this case.
  EXPECT_FALSE(host.Running());
}

TEST(RunTest, FirstChangeOnlyChangesOneLinePerFile) {
  TempTree tree;
  tree.Write("a.txt", "x\ntest\nx\nx\ntest\n");
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "Replaced", "*.txt", 1));
  EXPECT_EQ(host.report.lines,
            (Lines{tree.Path("a.txt"), "Line # 2", "     test", "     Replaced", "",
                   "Files scanned: 1", "Files changed 1", "Lines changed 1"}));
  EXPECT_EQ(tree.Read("a.txt"), "x\nReplaced\nx\nx\ntest\n");
}

// A line counts as changed only when its bytes differ after replacing, not when the find text
// occurs. Finding "TEST" while ignoring case and putting "TEST" back is a match but no change, so
// the file is not counted.
TEST(RunTest, ChangeTestIsExact) {
  struct Case {
    const char* name;
    std::string line, find, replace;
    bool match_case;
    bool changed;
  };
  const Case cases[] = {
      {"case change, match case", "a test", "test", "Test", true, true},
      {"case change, ignore case", "a test", "test", "Test", false, true},
      {"other case found, ignore case", "a TEST", "test", "test", false, true},
      {"same text, ignore case", "a test", "test", "test", false, false},
      {"found text put back as it was", "a TEST", "test", "TEST", false, false},
      {"accented capital", "caf\xC3\xA9", "\xC3\xA9", "\xC3\x89", true, true},
      {"accented capital, ignore case", "caf\xC3\xA9", "\xC3\xA9", "\xC3\x89", false, true},
      {"accented same, ignore case", "caf\xC3\x89", "\xC3\xA9", "\xC3\x89", false, false},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.Write("a.txt", c.line + "\n");
    FakeHost host;  // UTF-8
    RunChoices choices = Choices(tree.Root(), c.find, c.replace, "*.txt", 2);
    choices.match_case = c.match_case;
    choices.backup = false;
    host.RunWith(choices);
    // The expected line comes from the line replacer itself, called with the host's code page, so
    // the run is held to the same result. The next check makes sure that the table's own flag
    // agrees with it.
    const std::string expected =
        ReplaceInLine(c.line, c.find, c.replace,
                      c.match_case ? kReplaceAll : kReplaceAll | kIgnoreCase, host.TextCodePage());
    EXPECT_EQ(expected != c.line, c.changed) << c.name << ": the table itself";
    EXPECT_EQ(Split(host.report.lines).summary,
              (Lines{"Files scanned: 1", c.changed ? "Files changed 1" : "Files changed 0",
                     c.changed ? "Lines changed 1" : "Lines changed 0"}))
        << c.name;
    EXPECT_EQ(tree.Read("a.txt"), (c.changed ? expected : c.line) + "\n") << c.name;
    // With backups off, nothing but the file itself may remain, whether it was rewritten or left
    // alone.
    EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt"})) << c.name;
  }
}

// The case and line choices, as the report shows what they do to one line.
TEST(RunTest, CaseAndLineChoicesShowInTheReport) {
  // One tree serves all the cases because the default action only displays, so each case starts
  // from the same line.
  TempTree tree;
  tree.Write("a.txt", "A a a A\n");
  struct Case {
    bool match_case;
    int line_index;
    const char* changed;
  };
  const Case cases[] = {
      {false, 1, "     b b b b"}, {false, 0, "     b a a A"}, {true, 1, "     A b b A"},
      {true, 0, "     A b a A"},  {true, -1, "     A b a A"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    RunChoices choices = Choices(tree.Root(), "a", "b", "*.txt");
    choices.match_case = c.match_case;
    // Line index 1 replaces every occurrence in the line and 0 only the first. With -1, no item
    // selected, the result is the same as for 0: "A a a A" becomes "A b a A" when case must match.
    choices.line_change = ChoicesOfItems(0, c.line_index).line_change;
    host.RunWith(choices);
    EXPECT_EQ(host.report.lines, (Lines{tree.Path("a.txt"), "Line # 1", "     A a a A", c.changed,
                                        "", "Files scanned: 1", "Files flagged for change 1",
                                        "Lines flagged for change 1"}))
        << "match case " << c.match_case << ", line index " << c.line_index;
  }
}

// The choice of whether to write is read live, but the choice of how many lines to change is fixed
// at the start. A display run switched to the first-line action therefore writes, yet changes both
// lines of sub/a.txt: 2 + 1 = 3 lines.
TEST(RunTest, ActionsGroupSwitchedAtAFolderStart) {
  TempTree tree;
  tree.Write("sub/a.txt", "test\nx\ntest\n");
  tree.Write("sub/b.txt", "test\n");
  FakeHost host;
  host.on_pump = [](FakeHost& h) {
    if (h.pumps == 2)
      h.ActionRGrpClick(RunAction::kReplaceFirstChangedLine);  // at the start of sub/
  };
  host.RunWith(Choices(tree.Root(), "test", "R", "*.txt", 0));
  // Every changed line is rewritten: the first-line-only choice stays as captured.
  EXPECT_EQ(tree.Read("sub/a.txt"), "R\nx\nR\n");
  EXPECT_EQ(tree.Read("sub/b.txt"), "R\n");
  EXPECT_EQ(Split(host.report.lines).summary,
            (Lines{"Files scanned: 2", "Files changed 2", "Lines changed 3"}));
}

// The stop takes effect before any file of sub/ is opened, so nothing is scanned, and sub/deeper/
// never reaches a pump. The summary still follows the interruption line.
TEST(RunTest, StopAtAFolderStartInterruptsTheSearch) {
  TempTree tree;
  tree.Write("sub/a.txt", "test\n");
  tree.Write("sub/deeper/b.txt", "test\n");
  FakeHost host;
  host.on_pump = [](FakeHost& h) {
    if (h.pumps == 2) h.RequestStop();
  };
  host.RunWith(Choices(tree.Root(), "test", "R", "*.txt", 2));
  EXPECT_EQ(host.report.lines, (Lines{"Search interrupted", "Files scanned: 0", "Files changed 0",
                                      "Lines changed 0"}));
  EXPECT_EQ(host.pumps, 2);
  EXPECT_EQ(tree.Read("sub/a.txt"), "test\n");
}

TEST(RunTest, StopKeepsWhatWasRewritten) {
  TempTree tree;
  tree.Write("a/x.txt", "test\n");
  tree.Write("b/x.txt", "test\n");
  FakeHost host;
  host.on_pump = [](FakeHost& h) {
    // The count is 0 at the top folder and at the first subfolder, and 1 at the second, so the
    // stop comes on the third pump.
    if (h.FilesScanned == 1) h.RequestStop();  // at the next folder start after the first file
  };
  RunChoices choices = Choices(tree.Root(), "test", "R", "*.txt", 2);
  choices.backup = false;
  host.RunWith(choices);
  const SplitReport split = Split(host.report.lines);
  EXPECT_EQ(split.summary, (Lines{"Search interrupted", "Files scanned: 1", "Files changed 1",
                                  "Lines changed 1"}));
  // Either a/ or b/ may be listed first, so the test asks that exactly one file was rewritten, not
  // which one.
  const int rewritten = (tree.Read("a/x.txt") == "R\n") + (tree.Read("b/x.txt") == "R\n");
  EXPECT_EQ(rewritten, 1);
}

TEST(RunTest, SecondStartDuringARunDoesNothing) {
  TempTree tree;
  tree.Write("sub/a.txt", "test\n");
  FakeHost host;
  host.on_pump = [&tree](FakeHost& h) {
    // A nested start with another find text, mask and a replacing action, aimed at the same
    // report. Had it been accepted, it would have emptied the report or swapped the choices of the
    // outer run.
    h.Run(Choices(tree.Root(), "other", "y", "*", 2), h.report);
  };
  host.RunWith(Choices(tree.Root(), "test", "R", "*.txt", 0));
  EXPECT_EQ(host.report.lines, (Lines{tree.Path("sub/a.txt"), "Line # 1", "     test", "     R", "",
                                      "Files scanned: 1", "Files flagged for change 1",
                                      "Lines flagged for change 1"}));
  EXPECT_EQ(tree.Read("sub/a.txt"), "test\n");
}

// Two matching lines tell the actions apart: a first-line-only run would leave the second "test",
// and a display run would leave both.
TEST(RunTest, NoActionSelectedRunsAsReplaceAll) {
  TempTree tree;
  tree.Write("a.txt", "test\ntest\n");
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "R", "*.txt", -1));
  EXPECT_EQ(tree.Read("a.txt"), "R\nR\n");
  EXPECT_EQ(Split(host.report.lines).summary[1], "Files changed 1");
}

TEST(RunTest, EmptyFindTextChangesNothingAndTouchesNothing) {
  TempTree tree;
  tree.Write("a.txt", "test\n");
  tree.Write("Copy of a.txt", "an older backup\n");
  // Identity is noted before the run because equal bytes could not show whether the file had been
  // replaced by a new one with the same content.
  const FileIdentity identity = InputFile::OpenPath(tree.Path("a.txt")).Identity();
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "", "R", "*.txt", 2));
  EXPECT_EQ(host.report.lines, (Lines{"Files scanned: 1", "Files changed 0", "Lines changed 0"}));
  EXPECT_EQ(InputFile::OpenPath(tree.Path("a.txt")).Identity(), identity);
  // A fresh backup would have put "test" here, so the old text shows that no backup was made for a
  // file without changes.
  EXPECT_EQ(tree.Read("Copy of a.txt"), "an older backup\n");
}

}  // namespace
}  // namespace kestrawin::testing
