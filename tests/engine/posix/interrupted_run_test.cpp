// POSIX only: hard links between names and a lock held by another program, made here with the
// system's calls. What an interrupted run leaves in a folder, and what the next replace run makes
// of it: each hidden file that no running program holds is finished where what to do is certain,
// and left where not; one block for the folder says how many of each. A display-only run changes
// nothing and says what is there.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "platform/hidden_name.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

// Names as a run of another process would have made them.
const char kRun[] = ".kestrawin-4-0badc0de-";

std::string NewOf(int serial) {
  return kRun + std::to_string(serial) + ".new";
}

std::string OldOf(int serial, const std::string& file) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(FileNameHash(file)));
  return kRun + std::to_string(serial) + "-" + hash + ".old";
}

struct LeftoverCase {
  const char* name;
  // Makes the leftovers beside a.txt, which holds "one test" (not yet rewritten) unless the case
  // writes it anew, and "Copy of a.txt", which holds "older".
  std::function<void(const TempTree&)> make;
  Lines notes;  // the folder's block, after its path
  // Whether the run rewrites a.txt (else the interrupted run had, and the clean-up finished it);
  // either way a.txt ends as "one X" and its backup as "one test".
  bool rewritten;
  std::set<std::string> left;  // the hidden names still there
};

void Link(const TempTree& tree, const std::string& from, const std::string& to) {
  ASSERT_EQ(link(tree.Path(from).c_str(), tree.Path(to).c_str()), 0);
}

// Everything at the top of `tree` moved into its new subfolder `folder`, links and all.
void MoveAllInto(const TempTree& tree, const std::string& folder) {
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Root())) {
    names.push_back(entry.path().filename());
  }
  std::filesystem::create_directory(tree.Path(folder));
  for (const std::filesystem::path& name : names) {
    std::filesystem::rename(tree.Path(name.string()), tree.Path(folder + "/" + name.string()));
  }
}

TEST(InterruptedRunTest, EachLeftoverIsFinishedWhereThatIsCertainAndLeftWhereNot) {
  const std::string cleaned = "     Cleaned up after an interrupted run: ";
  const std::string left = "     Left in place after an interrupted run: ";
  const LeftoverCase cases[] = {
      {"a new copy that never took its name",
       [](const TempTree& t) { t.Write(NewOf(1), "one X, half writ"); },
       {cleaned + "1 hidden file"},
       true,
       {}},
      {"the original, linked for its backup, before the copy took the name",
       [](const TempTree& t) {
         t.Write(NewOf(1), "one X\n");
         Link(t, "a.txt", OldOf(1, "a.txt"));
       },
       {cleaned + "2 hidden files"},
       true,
       {}},
      {"the original, linked, once the copy took the name",
       [](const TempTree& t) {
         Link(t, "a.txt", OldOf(1, "a.txt"));
         t.Write("new", "one X\n");
         ASSERT_EQ(rename(t.Path("new").c_str(), t.Path("a.txt").c_str()), 0);
       },
       {cleaned + "1 hidden file"},
       false,
       {}},
      {"the original after the exchange, under both hidden names",
       [](const TempTree& t) {
         Link(t, "a.txt", OldOf(1, "a.txt"));
         Link(t, "a.txt", NewOf(1));
         t.Write("new", "one X\n");
         ASSERT_EQ(rename(t.Path("new").c_str(), t.Path("a.txt").c_str()), 0);
       },
       {cleaned + "2 hidden files"},
       false,
       {}},
      {"a copy of the original, the new copy still aside",
       [](const TempTree& t) {
         t.Write(OldOf(1, "a.txt"), "one te");  // not flushed when the power went
         t.Write(NewOf(1), "one X\n");
       },
       {cleaned + "2 hidden files"},
       true,
       {}},
      {"a copy of the original, the copy in its place",
       [](const TempTree& t) {
         t.Write(OldOf(1, "a.txt"), "one test\n");
         t.Write("a.txt", "one X\n");
       },
       {cleaned + "1 hidden file"},
       false,
       {}},
      {"the original of a file that is gone",
       [](const TempTree& t) { t.Write(OldOf(1, "gone.txt"), "gone test\n"); },
       {left + "1 hidden file"},
       true,
       {OldOf(1, "gone.txt")}},
      {"an earlier version's names",
       [](const TempTree& t) {
         t.Write(".kestrawin-4-1.new", "x");
         t.Write(".kestrawin-4-2.old", "older still\n");
       },
       {cleaned + "1 hidden file", left + "1 hidden file"},
       true,
       {".kestrawin-4-2.old"}},
      {"an earlier version's further name of the file",
       [](const TempTree& t) { Link(t, "a.txt", ".kestrawin-4-2.old"); },
       {cleaned + "1 hidden file"},
       true,
       {}},
      {"not a leftover of a swap",
       [](const TempTree& t) {
         t.Write(".kestrawin-4-1.held", "x");
         t.Write(".kestrawin-notes.new", "x");
       },
       {},
       true,
       {".kestrawin-4-1.held", ".kestrawin-notes.new"}},
  };
  // In the top folder, which the run lists itself, and in a subfolder that workers list ahead.
  for (const bool below : {false, true}) {
    const std::string in = below ? "sub/" : "";
    for (const LeftoverCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (below ? ", in a subfolder read ahead" : ""));
      TempTree tree;
      tree.Write("a.txt", "one test\n");
      tree.Write("Copy of a.txt", "older\n");
      c.make(tree);
      if (below) MoveAllInto(tree, "sub");
      FakeHost host;
      if (below) host.SetThreads(8);
      host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 2));
      Lines expected;
      if (!c.notes.empty()) {
        expected.push_back(below ? tree.Path("sub/") : tree.Root());
        expected.insert(expected.end(), c.notes.begin(), c.notes.end());
        expected.push_back("");
      }
      if (c.rewritten) {
        expected.insert(expected.end(),
                        {tree.Path(in + "a.txt"), "Line # 1", "     one test", "     one X", ""});
      }
      expected.insert(expected.end(),
                      {"Files scanned: 1", c.rewritten ? "Files changed 1" : "Files changed 0",
                       c.rewritten ? "Lines changed 1" : "Lines changed 0"});
      EXPECT_EQ(host.report.lines, expected);
      EXPECT_EQ(tree.Read(in + "a.txt"), "one X\n");
      EXPECT_EQ(tree.Read(in + "Copy of a.txt"), "one test\n");
      std::set<std::string> hidden;
      for (const std::string& name : tree.List()) {
        if (name.size() > in.size() && name[in.size()] == '.')
          hidden.insert(name.substr(in.size()));
      }
      EXPECT_EQ(hidden, c.left);
    }
  }
}

// An earlier version's swap exchanged the older backup with a further name of the file before the
// copy took the file's name: a crash there left the backup name a further name of the file, and the
// older backup under a hidden name alone.
TEST(InterruptedRunTest, AnEarlierVersionsOlderBackupGoesBackUnderItsName) {
  TempTree tree;
  tree.Write("a.txt", "one test\n");
  tree.Write(".kestrawin-4-2.old", "older\n");
  Link(tree, "a.txt", "Copy of a.txt");
  FakeHost host;
  RunChoices choices = Choices(tree.Root(), "test", "X", "*.txt", 2);
  choices.backup = false;
  host.RunWith(choices);
  EXPECT_EQ(host.report.lines.front(), tree.Root());
  EXPECT_EQ(host.report.lines[1], "     Cleaned up after an interrupted run: 1 hidden file");
  EXPECT_EQ(tree.Read("a.txt"), "one X\n");
  EXPECT_EQ(tree.Read("Copy of a.txt"), "older\n");
  EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt", "Copy of a.txt"}));
}

TEST(InterruptedRunTest, WhatARunningProgramHoldsIsLeftAlone) {
  TempTree tree;
  tree.Write("a.txt", "one test\n");
  tree.Write(NewOf(1), "being written");
  const int held = open(tree.Path(NewOf(1)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 2));
  close(held);
  EXPECT_EQ(host.report.lines.front(), tree.Path("a.txt"));
  EXPECT_EQ(tree.Read(NewOf(1)), "being written");
}

TEST(InterruptedRunTest, DisplayOnlySaysWhatIsThereAndChangesNothing) {
  TempTree tree;
  tree.Write("a.txt", "one X\n");
  tree.Write("Copy of a.txt", "older\n");
  tree.Write(OldOf(1, "a.txt"), "one test\n");
  tree.Write(NewOf(2), "x");
  const std::set<std::string> before = tree.List();
  FakeHost host;
  host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 0));
  EXPECT_EQ(
      host.report.lines,
      (Lines{tree.Root(), "     Left by an interrupted run: 2 hidden files", "", "Files scanned: 1",
             "Files flagged for change 0", "Lines flagged for change 0"}));
  EXPECT_EQ(tree.List(), before);
  EXPECT_EQ(tree.Read("Copy of a.txt"), "older\n");
}

}  // namespace
}  // namespace kestrawin::testing
