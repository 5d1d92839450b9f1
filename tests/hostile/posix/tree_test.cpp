// POSIX only: folder links (symbolic), chains of folders made with openat past PATH_MAX, names
// with bytes and characters that Windows takes in no name ("*", "?", invalid UTF-16), pipes.
// Trees built to trip the walk: folder links that lead back up, a chain of folders deeper than a
// path may be long, names that are no valid UTF-8 or hold blanks and mask characters, and a named
// pipe that looks like a text file. Each run must end, process every reachable file exactly once
// and leave every other file as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "engine/report_path.h"
#include "hostile/deep_chain.h"
#include "hostile/pipe_watchdog.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

Lines Summary(std::int64_t scanned, std::int64_t changed, std::int64_t lines, bool display) {
  const std::string verb = display ? "flagged for change " : "changed ";
  return {"Files scanned: " + std::to_string(scanned), "Files " + verb + std::to_string(changed),
          "Lines " + verb + std::to_string(lines)};
}

TEST(HostileTreeTest, FolderLinksBackUpAreNotFollowedRound) {
  TempTree tree;
  tree.Write("t0.txt", "test\n");
  tree.Write("a/t1.txt", "test\n");
  tree.Write("a/b/c/t2.txt", "test\n");
  tree.Write("x/f.txt", "test\n");
  tree.Write("y/g.txt", "test\n");
  ASSERT_EQ(symlink("../..", tree.Path("a/b/c/up").c_str()), 0);             // to a
  ASSERT_EQ(symlink(tree.Root().c_str(), tree.Path("a/b/top").c_str()), 0);  // to the root
  ASSERT_EQ(symlink(".", tree.Path("a/b/c/self").c_str()), 0);
  ASSERT_EQ(symlink("../y", tree.Path("x/to_y").c_str()), 0);  // x and y lead to each other
  ASSERT_EQ(symlink("../x", tree.Path("y/to_x").c_str()), 0);
  const std::set<std::string> before = tree.List();

  FakeHost host;
  RunChoices choices = Choices(tree.Root(), "test", "Xtest", "*.txt", 2);
  host.RunWith(choices);

  // Each file rewritten once, whatever name reached it first.
  for (const char* name : {"t0.txt", "a/t1.txt", "a/b/c/t2.txt", "x/f.txt", "y/g.txt"}) {
    EXPECT_EQ(tree.Read(name), "Xtest\n") << name;
  }
  const SplitReport split = Split(host.report.lines);
  EXPECT_EQ(split.blocks.size(), 5u);
  // The files of x and y are also reached through the other's link: 7 names in all.
  EXPECT_EQ(split.summary, Summary(7, 5, 5, false));
  std::set<std::string> expected = before;
  for (const char* backup : {"Copy of t0.txt", "a/Copy of t1.txt", "a/b/c/Copy of t2.txt",
                             "x/Copy of f.txt", "y/Copy of g.txt"}) {
    expected.insert(backup);
  }
  EXPECT_EQ(tree.List(), expected);
  EXPECT_TRUE(S_ISLNK(tree.Stat("a/b/c/up").st_mode));
}

TEST(HostileTreeTest, TwoThousandNestedFoldersAreWalkedAndRewrittenLikeAnyOther) {
  constexpr int kDepth = 2000;
  for (int action : {0, 2}) {
    TempTree tree;
    DeepChain chain(tree.Root(), kDepth);
    ASSERT_EQ(chain.made(), kDepth);
    ASSERT_GT(chain.FolderPath(kDepth).size(), static_cast<std::size_t>(PATH_MAX));

    FakeHost host;
    host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", action));

    // Every file is processed, the innermost too, and the report names each by its whole path.
    const SplitReport split = Split(host.report.lines);
    const Lines entry = {"Line # 1", "     test", "     X"};
    EXPECT_EQ(split.blocks.size(), 3u) << "action " << action;
    for (int level : {1, kDepth / 2, kDepth}) {
      const std::string path = chain.FolderPath(level) + "t.txt";
      EXPECT_EQ(split.blocks.count(path) ? split.blocks.at(path) : Lines{}, entry) << level;
      EXPECT_EQ(chain.ReadAt(level, "t.txt"), action == 0 ? "test\n" : "X\n") << level;
      if (action == 2) {
        EXPECT_EQ(chain.ReadAt(level, "Copy of t.txt"), "test\n") << level;
        EXPECT_EQ(chain.NamesAt(level), (std::set<std::string>{"t.txt", "Copy of t.txt"}));
      } else {
        EXPECT_EQ(chain.NamesAt(level), (std::set<std::string>{"t.txt"})) << level;
      }
    }
    EXPECT_EQ(split.summary, Summary(3, 3, 3, action == 0)) << "action " << action;
  }
}

TEST(HostileTreeTest, NamesWithInvalidBytesBlanksAndMaskCharacters) {
  const std::vector<std::string> names = {"\xff\xfe not utf-8.txt",
                                          " leading blank.txt",
                                          "two  blanks.txt",
                                          "[x].txt",
                                          "*.txt",
                                          "?.txt",
                                          "x[.txt",
                                          "a-b].txt",
                                          "semi;colon.txt",
                                          "\xc3\xa9t\xc3\xa9.txt",
                                          "tab\there.txt",
                                          "Copy ofno blank.txt"};
  for (const char* code_page : {"UTF-8", "WINDOWS-1252"}) {
    TempTree tree;
    for (const std::string& name : names) tree.Write(name, "a test\n");
    tree.Write("\x80\x81 folder/inner.txt", "a test\n");
    tree.Write("copy of x.txt", "test\n");  // a backup's name: never processed

    FakeHost host(CodePage::ByName(code_page));
    RunChoices choices = Choices(tree.Root(), "test", "X", "*.txt", 2);
    choices.backup = true;
    host.RunWith(choices);

    std::set<std::string> reported;
    for (const auto& [path, lines] : Split(host.report.lines).blocks) {
      reported.insert(path);
      EXPECT_EQ(lines, (Lines{"Line # 1", "     a test", "     a X"})) << path;
    }
    std::set<std::string> expected;
    // A name with a control character stands quoted in the report, escaped.
    for (const std::string& name : names) expected.insert(ReportPath(tree.Path(name)));
    expected.insert(tree.Path("\x80\x81 folder/inner.txt"));
    EXPECT_EQ(reported, expected) << code_page;
    for (const std::string& name : names) {
      EXPECT_EQ(tree.Read(name), "a X\n") << name;
      EXPECT_EQ(tree.Read("Copy of " + name), "a test\n") << name;
    }
    EXPECT_EQ(tree.Read("copy of x.txt"), "test\n");
    EXPECT_FALSE(tree.Exists("Copy of copy of x.txt"));
  }
}

TEST(HostileTreeTest, MaskCharactersInNamesAreMatchedByTheMaskRules) {
  TempTree tree;
  const char* names[] = {"[x].txt", "x.txt",    "*.txt",       "?.txt",
                         "ab.txt",  "\xff.txt", "\xff\xfe.txt"};
  for (const char* name : names) tree.Write(name, "test\n");
  struct Case {
    const char* mask;
    std::set<std::string> selected;
  };
  const Case cases[] = {
      {"[[]x].txt", {"[x].txt"}},
      {"[*]*", {"*.txt"}},
      {"[?].txt", {"?.txt"}},
      {"?.txt", {"x.txt", "*.txt", "?.txt", "\xff.txt"}},
      {"\xff*", {"\xff.txt", "\xff\xfe.txt"}},
      {"[!a-z[*?]*", {"\xff.txt", "\xff\xfe.txt"}},
  };
  for (const Case& c : cases) {
    FakeHost host(CodePage::ByName("UTF-8"));
    host.RunWith(Choices(tree.Root(), "test", "X", c.mask, 0));
    std::set<std::string> reported;
    for (const auto& [path, lines] : Split(host.report.lines).blocks) {
      reported.insert(path.substr(tree.Root().size()));
    }
    EXPECT_EQ(reported, c.selected) << c.mask;
  }
}

TEST(HostileTreeTest, PipeOrDeviceNamedLikeATextFileIsPassedOver) {
  for (int action : {0, 2}) {
    TempTree tree;
    tree.Write("u.txt", "test\n");
    ASSERT_EQ(mkfifo(tree.Path("t.txt").c_str(), 0600), 0);
    // Reading this one would never end.
    ASSERT_EQ(symlink("/dev/zero", tree.Path("zero.txt").c_str()), 0);
    PipeWatchdog watchdog(tree.Path("t.txt"));
    FakeHost host;
    host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", action));
    watchdog.Stop();
    const SplitReport split = Split(host.report.lines);
    EXPECT_EQ(split.blocks.count(tree.Path("t.txt")), 0u) << "the pipe was read";
    EXPECT_EQ(split.summary, Summary(1, 1, 1, action == 0));
    EXPECT_TRUE(S_ISFIFO(tree.Stat("t.txt").st_mode));
    EXPECT_TRUE(S_ISLNK(tree.Stat("zero.txt").st_mode));
    EXPECT_FALSE(tree.Exists("Copy of t.txt"));
    EXPECT_FALSE(tree.Exists("Copy of zero.txt"));
  }
}

}  // namespace
}  // namespace kestrawin::testing
