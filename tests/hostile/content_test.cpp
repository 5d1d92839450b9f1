// File contents built to trip the reader and the rewrite: a sparse file of more than 4 GiB with
// a match near its end, files with no line end at all, and files full of NUL bytes. The report
// must name the right lines, memory must stay far below the file's size, and every byte that the
// replacement does not change must come back as it was.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

long MaxResidentKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HostileContent, SparseFileBeyondFourGiBReportsTheRightLineInBoundedMemory) {
  constexpr off_t kMiB = off_t{1} << 20;
  constexpr off_t kFourGiB = off_t{4} << 30;
  TempTree tree;
  const std::string path = tree.Path("big.txt");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, kFourGiB + 64 * 1024) != 0) {
    close(fd);
    GTEST_SKIP() << "the file system holds no file of this size";
  }
  // 4096 lines of NUL bytes, each a MiB with its LF; then 999 NUL bytes closed by the LF that
  // opens the match's line; then NUL bytes to the end, with no line end.
  for (off_t k = 1; k <= 4096; ++k) ASSERT_EQ(pwrite(fd, "\n", 1, k * kMiB - 1), 1);
  const std::string near_end = "\nnear the end: a test\n";
  ASSERT_EQ(pwrite(fd, near_end.data(), near_end.size(), kFourGiB + 999),
            static_cast<ssize_t>(near_end.size()));
  ASSERT_EQ(close(fd), 0);
  const struct stat before = tree.Stat("big.txt");

  const long resident_before = MaxResidentKiB();
  FakeHost host;
  RunChoices choices = Choices(tree.Root(), "test", "X", "big.txt", 0);
  choices.match_case = true;
  host.RunWith(choices);
  const long grown_kib = MaxResidentKiB() - resident_before;

  EXPECT_EQ(host.report.lines, (Lines{path, "Line # 4098", "     near the end: a test",
                                      "     near the end: a X", "", "Files scanned: 1",
                                      "Files flagged for change 1", "Lines flagged for change 1"}));
  // Bounded by a few read blocks and the longest line (a MiB), not by the file's 4 GiB.
  EXPECT_LT(grown_kib, 256 * 1024);
  const struct stat after = tree.Stat("big.txt");
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

struct ContentCase {
  const char* name;
  std::string before;
  std::string after;  // find "test", replacement "X", every occurrence, letter case ignored
  Lines entries;      // the file's report block without its path and closing empty line
};

// Runs each case in display-only mode and in replace mode and checks the report and the file;
// an unchanged file must not even be renamed.
void RunContentCases(const std::vector<ContentCase>& cases) {
  for (const ContentCase& c : cases) {
    for (int action : {0, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", action " + std::to_string(action));
      TempTree tree;
      tree.Write("a.txt", c.before);
      const ino_t inode = tree.Stat("a.txt").st_ino;
      FakeHost host;
      host.RunWith(Choices(tree.Root(), "test", "X", "a.txt", action));
      const SplitReport split = Split(host.report.lines);
      if (c.entries.empty()) {
        EXPECT_TRUE(split.blocks.empty());
      } else {
        ASSERT_EQ(split.blocks.size(), 1u);
        EXPECT_EQ(split.blocks.begin()->first, tree.Path("a.txt"));
        EXPECT_EQ(split.blocks.begin()->second, c.entries);
      }
      const bool rewritten = action == 2 && !c.entries.empty();
      EXPECT_EQ(tree.Read("a.txt"), rewritten ? c.after : c.before);
      if (rewritten) {
        EXPECT_EQ(tree.Read("Copy of a.txt"), c.before);
      } else {
        EXPECT_FALSE(tree.Exists("Copy of a.txt"));
        EXPECT_EQ(tree.Stat("a.txt").st_ino, inode);
      }
    }
  }
}

TEST(HostileContent, FilesWithNoLineEndAtAll) {
  const std::string a(700 * 1024, 'a');  // longer than a read block
  const std::string b(700 * 1024, 'b');
  RunContentCases({
      {"one long line",
       a + " test " + b,
       a + " X " + b,
       {"Line # 1", "     " + a + " test " + b, "     " + a + " X " + b}},
      {"a lone CR at the very end", "a test\r", "a X\r", {"Line # 1", "     a test", "     a X"}},
      {"nothing but a lone CR", "\r", "\r", {}},
      {"lone CRs only, many", std::string(300 * 1024, '\r'), std::string(300 * 1024, '\r'), {}},
      {"ended by Ctrl-Z",
       "a test\x1a test",
       "a X\x1a test",
       {"Line # 1", "     a test", "     a X"}},
      {"Ctrl-Z first", "\x1a test", "\x1a test", {}},
  });
}

TEST(HostileContent, FilesWithNulBytes) {
  const std::string nuls(300 * 1024, '\0');
  const std::string both(std::string("a test\0b test", 13));
  RunContentCases({
      {"only NUL bytes", nuls, nuls, {}},
      {"NUL first: nothing is searched",
       std::string("\0test\n", 6),
       std::string("\0test\n", 6),
       {}},
      {"NUL line, then a match",
       nuls + "\ntest\n",
       nuls + "\nX\n",
       {"Line # 2", "     test", "     X"}},
      {"NUL ends the searched part",
       both + "\n",
       std::string("a X\0b test\n", 11),
       {"Line # 1", "     " + both, "     " + std::string("a X\0b test", 10)}},
      {"UTF-16 text",
       std::string("\xff\xfet\0e\0s\0t\0\r\0\n\0", 14),
       std::string("\xff\xfet\0e\0s\0t\0\r\0\n\0", 14),
       {}},
  });
}

}  // namespace
}  // namespace kestrawin::testing
