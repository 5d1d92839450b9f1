// File contents built to trip the reader and the rewrite: files with no line end at all, and
// files full of NUL bytes (a sparse file of more than 4 GiB: posix/sparse_file_test.cpp). The
// report must name the right lines, memory must stay far below the file's size, and every byte that
// the replacement does not change must come back as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "platform/input_file.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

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
      const FileIdentity identity = InputFile::OpenPath(tree.Path("a.txt")).Identity();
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
        EXPECT_EQ(InputFile::OpenPath(tree.Path("a.txt")).Identity(), identity);
      }
    }
  }
}

TEST(HostileContentTest, FilesWithNoLineEndAtAll) {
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

TEST(HostileContentTest, FilesWithNulBytes) {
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
