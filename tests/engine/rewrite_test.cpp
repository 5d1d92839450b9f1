// The rewrite of one file: every byte the replacement does not change comes back as it was, an
// unchanged file is never touched, and a backup that cannot be made leaves the file alone.
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/replace_engine.h"
#include "engine/replace_in_line.h"
#include "fake_host.h"
#include "platform/code_page.h"
#include "platform/fault_injection.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/text_reader.h"
#include "report_blocks.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

struct RewriteCase {
  const char* name;
  std::string before;
  std::string after;  // with find "test", replacement "X", every occurrence
};

TEST(RewriteTest, KeepsEveryByteTheReplacementDoesNotChange) {
  const std::string long_line(600 * 1024, 'y');  // longer than a read block
  const RewriteCase cases[] = {
      {"LF stays LF", "a\ntest\nb\n", "a\nX\nb\n"},
      {"CR LF stays CR LF", "a\r\ntest\r\nb\r\n", "a\r\nX\r\nb\r\n"},
      {"mixed line ends", "test\r\ntest\nb\r\n", "X\r\nX\nb\r\n"},
      {"no final line end", "a\ntest", "a\nX"},
      {"no line end at all", "test", "X"},
      {"empty lines", "\n\ntest\n\n", "\n\nX\n\n"},
      {"tail from Ctrl-Z kept", "test\n\x1atest\r\n", "X\n\x1atest\r\n"},
      {"Ctrl-Z inside a line", "a test\x1a test", "a X\x1a test"},
      {"lone CR in an unchanged line", "a\rb\ntest\n", "a\rb\nX\n"},
      {"lone CR before the occurrence", "a\rtest\n", "a\rX\n"},
      {"lone CR right after the occurrence", "test\rb\n", "X\rb\n"},
      {"lone CRs around two occurrences", "\rtest\rtest\r\r\n", "\rX\rX\r\r\n"},
      {"bytes outside the code page", "\xff\xfe test \x80\n", "\xff\xfe X \x80\n"},
      {"NUL bytes", std::string("test\0test\n", 10), std::string("X\0test\n", 7)},
      {"long line", long_line + "test\n" + long_line + "\ntest",
       long_line + "X\n" + long_line + "\nX"},
  };
  for (const RewriteCase& c : cases) {
    TempTree tree;
    tree.Write("a.txt", c.before);
    FakeHost host;
    host.RunWith(Choices(tree.Root(), "test", "X", "a.txt", 2));
    EXPECT_EQ(tree.Read("a.txt"), c.after) << c.name;
    EXPECT_EQ(tree.Read("Copy of a.txt"), c.before) << c.name;
  }
}

// A line of more than a megabyte is replaced in pieces, its new form never built whole: the report
// and the rewrite must still be those of the one replacement.
TEST(RewriteTest, ALineOfMoreThanAMegabyteIsReportedAndRewrittenLikeAnyOther) {
  const std::string y(600 * 1024, 'y');
  const std::string line = "Test " + y + "a test" + y + " TEST";
  struct Case {
    const char* find;
    const char* replace;
    bool match_case;
    LineChange line_change;
  };
  const Case cases[] = {
      {"test", "Replaced", false, LineChange::kEveryOccurrence},
      {"test", "", false, LineChange::kFirstOccurrence},
      {"test", "X", true, LineChange::kEveryOccurrence},
      {"TEST", "TEST", true, LineChange::kEveryOccurrence},   // changes nothing
      {"test", "test", false, LineChange::kEveryOccurrence},  // only the letters' case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.find) + " -> " + c.replace);
    const std::string expected =
        ReplaceInLine(line, c.find, c.replace,
                      (c.match_case ? 0 : kIgnoreCase) |
                          (c.line_change == LineChange::kEveryOccurrence ? kReplaceAll : 0),
                      CodePage::ByName("UTF-8"));
    for (const int action : {0, 2}) {
      TempTree tree;
      tree.Write("a.txt", line + "\r\nlast\n");
      FakeHost host;
      RunChoices choices = Choices(tree.Root(), c.find, c.replace, "a.txt", action);
      choices.match_case = c.match_case;
      choices.line_change = c.line_change;
      host.RunWith(choices);
      const SplitReport split = Split(host.report.lines);
      if (expected == line) {
        EXPECT_TRUE(split.blocks.empty());
      } else {
        EXPECT_EQ(split.blocks.at(tree.Path("a.txt")),
                  (Lines{"Line # 1", "     " + line, "     " + expected}));
      }
      EXPECT_EQ(tree.Read("a.txt"), (action == 2 ? expected : line) + "\r\nlast\n");
    }
  }
}

TEST(RewriteTest, FirstChangeOnlyCopiesTheRestAsItIs) {
  TempTree tree;
  const std::string rest = "test\r\nx\rtest\n\x1a\xff tail";
  tree.Write("a.txt", "a\ntest\n" + rest);
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "X", "a.txt", 1));
  EXPECT_EQ(tree.Read("a.txt"), "a\nX\n" + rest);
}

TEST(RewriteTest, UnchangedFileIsNeverTouched) {
  TempTree tree;
  tree.Write("a.txt", "nothing here\r\n");
  tree.Write("Copy of a.txt", "an older backup");
  const std::filesystem::path path = tree.Path("a.txt");
  std::filesystem::permissions(path, std::filesystem::perms::group_write,
                               std::filesystem::perm_options::remove);
  const FileIdentity identity = InputFile::OpenPath(tree.Path("a.txt")).Identity();
  const auto permissions = std::filesystem::status(path).permissions();
  const auto modified = std::filesystem::last_write_time(path);
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "X", "a.txt", 2));
  EXPECT_EQ(InputFile::OpenPath(tree.Path("a.txt")).Identity(), identity);
  EXPECT_EQ(std::filesystem::status(path).permissions(), permissions);
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
  EXPECT_EQ(tree.Read("Copy of a.txt"), "an older backup");
}

TEST(RewriteTest, BackupKeptOrNotAndAnOlderOneReplacedOnlyByANewOne) {
  for (bool keep : {true, false}) {
    TempTree tree;
    tree.Write("a.txt", "test\n");
    tree.Write("Copy of a.txt", "an older backup");
    FakeHost host;
    RunChoices choices = Choices(tree.Root(), "test", "X", "a.txt", 2);
    choices.backup = keep;
    host.RunWith(choices);
    EXPECT_EQ(tree.Read("a.txt"), "X\n");
    // Without backups no backup name is formed at all: an older one is left as it is.
    EXPECT_EQ(tree.Read("Copy of a.txt"), keep ? "test\n" : "an older backup");
    EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt", "Copy of a.txt"}));
  }
}

TEST(RewriteTest, LoneCrInsideTheTextFoundLeavesTheFileUnchangedAndUnlisted) {
  const std::string far(3 * TextReader::kBlockSize, 'y');
  struct Case {
    const char* name;
    std::string before;
    int bad_line;             // 0: the file is changed
    bool first_changed_line;  // the bad line is the first line that changes
  };
  const Case cases[] = {
      {"on the first changed line", "a\nte\rst test\n", 2, true},
      {"after changed lines", "test\ntest\nte\rst\n", 3, false},
      {"blocks after the first change", "test\n" + far + "\nx te\rst\n", 3, false},
      {"at the end of the file", "test\nte\rst", 2, false},
      {"lone CRs just outside the text found", "test\nx\rtest\ry\n", 0, false},
  };
  for (const Case& c : cases) {
    for (int action : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", action " + std::to_string(action));
      TempTree tree;
      tree.Write("a.txt", c.before);
      FakeHost host;
      host.RunWith(Choices(tree.Root(), "test", "X", "a.txt", action));
      const SplitReport split = Split(host.report.lines);
      // Under the first-line-only action no later line is tested.
      const bool left = c.bad_line != 0 && (action != 1 || c.first_changed_line);
      if (left) {
        EXPECT_EQ(split.blocks.at(tree.Path("a.txt")),
                  (Lines{"     Line # " + std::to_string(c.bad_line) +
                         " holds a CR inside the text found: file left unchanged"}));
        EXPECT_EQ(split.summary[1], action == 0 ? "Files flagged for change 0" : "Files changed 0");
        EXPECT_EQ(tree.Read("a.txt"), c.before);
        EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt"}));
      } else {
        EXPECT_EQ(split.summary[1], action == 0 ? "Files flagged for change 1" : "Files changed 1");
      }
    }
  }
}

TEST(RewriteTest, BackupThatCannotBeMadeLeavesTheFileAlone) {
  // A folder holds the backup name: the file's lines are reported, then the failure ends the run.
  TempTree tree;
  tree.Write("a.txt", "test\n");
  tree.MakeFolder("Copy of a.txt");
  FakeHost host;
  try {
    host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 2));
    ADD_FAILURE() << "the run went through";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.ErrorCode(), kAccessDenied);
  }
  EXPECT_EQ(tree.Read("a.txt"), "test\n");
  EXPECT_EQ(host.report.lines, (Lines{tree.Path("a.txt"), "Line # 1", "     test", "     X",
                                      "     The backup " + tree.Path("Copy of a.txt") +
                                          " could not be made: file left unchanged"}));
  EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt", "Copy of a.txt/"}));
}

// A failure that ends the run leaves the file as it was, and the report's last line says which
// file: its path when its block had not begun, else a line that takes back the change it showed.
TEST(RewriteTest, FailureThatEndsTheRunNamesTheFileLast) {
  // The flush of the new copy is the first call that syncs on Windows; on POSIX the start of its
  // write-back comes before it.
#ifdef _WIN32
  constexpr int kFlushCall = 1;
#else
  constexpr int kFlushCall = 2;
#endif
  struct Case {
    const char* name;
    FaultSite site;
    int nth;
    int error_number;
    int code;
    bool block_begun;
  };
  const Case cases[] = {
      // Calls from the run's start: the folder's open, its listing's, then the file's.
      {"the file cannot be opened", FaultSite::kOpen, 3, EACCES, kAccessDenied, false},
      {"the new copy cannot be made", FaultSite::kOpen, 4, ENOSPC, 112, false},
      {"the disk fills up", FaultSite::kWrite, 1, ENOSPC, 112, true},
      {"the flush fails", FaultSite::kSync, kFlushCall, EIO, 1117, true},
      {"the swap fails", FaultSite::kRename, 1, EACCES, kAccessDenied, true},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.Write("a.txt", "test\n");
    tree.Write("Copy of a.txt", "an older backup");
    FakeHost host;
    // The N-th call of a kind is the same call only on the run's own thread alone.
    host.SetThreads(1);
    ArmFault(c.site, c.nth, c.error_number);
    try {
      host.RunWith(Choices(tree.Root(), "test", "X", "a.txt", 2));
      ADD_FAILURE() << c.name << ": the run went through";
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.ErrorCode(), c.code) << c.name;
    }
    DisarmFaults();
    const Lines expected = c.block_begun
                               ? Lines{tree.Path("a.txt"), "Line # 1", "     test", "     X",
                                       "     The rewrite failed: file left unchanged"}
                               : Lines{tree.Path("a.txt")};
    EXPECT_EQ(host.report.lines, expected) << c.name;
    EXPECT_EQ(tree.Read("a.txt"), "test\n") << c.name;
    EXPECT_EQ(tree.Read("Copy of a.txt"), "an older backup") << c.name;
    EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt", "Copy of a.txt"})) << c.name;
  }
}

TEST(RewriteTest, ReplaceModesHandleEmptyFiles) {
  TempTree tree;
  tree.Write("a.txt", "");
  tree.Write("b.txt", "\x1a");
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 2));
  EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(host.report.lines, (Lines{"Files scanned: 2", "Files changed 0", "Lines changed 0"}));
}

TEST(RewriteTest, LineNumbersCountEveryLine) {
  TempTree tree;
  std::string text;
  for (int i = 1; i <= 5000; ++i) text += (i == 4321 ? "a test\r\n" : "line\n");
  tree.Write("a.txt", text + "x\rtest");
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "X", "a.txt", 0));
  const SplitReport split = Split(host.report.lines);
  EXPECT_EQ(split.blocks.at(tree.Path("a.txt")), (Lines{"Line # 4321", "     a test", "     a X",
                                                        "Line # 5001", "     xtest", "     xX"}));
}

}  // namespace
}  // namespace kestrawin::testing
