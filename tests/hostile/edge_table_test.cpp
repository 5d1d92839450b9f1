// One table of the places where a rewrite meets the edges of the file system: links that lead out
// of the tree or to a backup, paths longer than the system takes in one call, names as long as a
// name may be, a file the system will not let anyone replace, and another program writing the file
// while it is rewritten. Each row gives the tree, the report's blocks and summary, the failure that
// ends the run (if any) and what the tree holds afterwards. A row whose tree this system cannot
// make says so and is passed over (symbolic links under Wine, the immutable attribute without
// root); a path longer than the system takes in one call: posix/deep_path_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "platform/fault_injection.h"
#include "platform/in_out_error.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;
using Blocks = std::map<std::string, Lines>;

// What a row sees: the run's tree and a folder outside it.
struct Trees {
  TempTree tree;
  TempTree outside;
};

struct EdgeCase {
  const char* name;
  bool backup;
  // Builds the tree; returns why the row cannot run here, or nothing.
  std::function<std::string(Trees&)> setup;
  std::function<Blocks(const Trees&)> blocks;
  Lines summary;
  std::optional<int> error;
  std::function<void(const Trees&)> check;
  // The row acts at the N-th call of a kind, which is one call only on the run's own thread.
  bool one_thread_only = false;
};

const Lines kEntry = {"Line # 1", "     test", "     X"};
const std::string kNoSymbolicLinks = "this system makes no symbolic links here";
const std::string kLongName = std::string(251, 'n') + ".txt";  // 255 bytes, the most a name has

Lines Summary(int scanned, int changed, int lines) {
  return {"Files scanned: " + std::to_string(scanned), "Files changed " + std::to_string(changed),
          "Lines changed " + std::to_string(lines)};
}

// chattr +i needs root and a file system that keeps the flag; the row is skipped elsewhere.
bool MakeImmutable(const std::string& path, bool on) {
  const std::string command =
      std::string("chattr ") + (on ? "+i" : "-i") + " '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST(EdgeTableTest, EachRowLeavesTheTreeAsItsReportSays) {
  const EdgeCase cases[] = {
      {"a folder link out of the tree", true,
       [](Trees& t) -> std::string {
         t.outside.Write("t.txt", "test\n");
         t.tree.Write("a.txt", "test\n");
         return t.tree.SymbolicLink(t.outside.Root(), "out") ? std::string() : kNoSymbolicLinks;
       },
       [](const Trees& t) {
         return Blocks{
             {t.tree.Path("a.txt"), kEntry},
             {t.tree.Path("out"), {"     Passed over: the link leads outside the folder"}}};
       },
       Summary(1, 1, 1), std::nullopt,
       [](const Trees& t) {
         EXPECT_EQ(t.outside.Read("t.txt"), "test\n");
         EXPECT_EQ(t.outside.List(), (std::set<std::string>{"t.txt"}));
       }},
      {"a file link out of the tree", true,
       [](Trees& t) -> std::string {
         t.outside.Write("t.txt", "test\n");
         return t.tree.SymbolicLink(t.outside.Path("t.txt"), "sub/l.txt") ? std::string()
                                                                          : kNoSymbolicLinks;
       },
       [](const Trees& t) {
         return Blocks{
             {t.tree.Path("sub/l.txt"), {"     Passed over: the link leads outside the folder"}}};
       },
       Summary(0, 0, 0), std::nullopt,
       [](const Trees& t) { EXPECT_EQ(t.outside.List(), (std::set<std::string>{"t.txt"})); }},
      {"a link to a backup", true,
       [](Trees& t) -> std::string {
         t.tree.Write("Copy of x.txt", "test\n");
         return t.tree.SymbolicLink("Copy of x.txt", "l.txt") ? std::string() : kNoSymbolicLinks;
       },
       [](const Trees&) { return Blocks{}; }, Summary(0, 0, 0), std::nullopt,
       [](const Trees& t) {
         EXPECT_EQ(t.tree.Read("Copy of x.txt"), "test\n");
         EXPECT_EQ(t.tree.List(), (std::set<std::string>{"Copy of x.txt", "l.txt"}));
       }},
      {"a 255-byte name with backups", true,
       [](Trees& t) -> std::string {
         t.tree.Write(kLongName, "test\n");
         t.tree.Write("a.txt", "test\n");
         return {};
       },
       [](const Trees& t) {
         return Blocks{{t.tree.Path("a.txt"), kEntry},
                       {t.tree.Path(kLongName),
                        {"     The backup " + t.tree.Path("Copy of " + kLongName) +
                         " could not be made: file left unchanged"}}};
       },
       Summary(2, 1, 1), std::nullopt,
       [](const Trees& t) {
         EXPECT_EQ(t.tree.Read(kLongName), "test\n");
         EXPECT_EQ(t.tree.Read("a.txt"), "X\n");
         EXPECT_EQ(t.tree.List(), (std::set<std::string>{kLongName, "a.txt", "Copy of a.txt"}));
       }},
      {"a 255-byte name without backups", false,
       [](Trees& t) -> std::string {
         t.tree.Write(kLongName, "test\n");
         return {};
       },
       [](const Trees& t) {
         return Blocks{{t.tree.Path(kLongName), kEntry}};
       },
       Summary(1, 1, 1), std::nullopt,
       [](const Trees& t) {
         EXPECT_EQ(t.tree.Read(kLongName), "X\n");
         EXPECT_EQ(t.tree.List(), (std::set<std::string>{kLongName}));
       }},
      {"another program appends during the rewrite", true,
       [](Trees& t) -> std::string {
         t.tree.Write("a.txt", "test\n");
         t.tree.Write("Copy of a.txt", "an older backup\n");
         // The first flush of the new copy comes after the file was read whole.
         const std::string path = t.tree.Path("a.txt");
         ArmAction(FaultSite::kSync, 1, [path] {
           std::ofstream(path, std::ios::app | std::ios::binary) << "appended meanwhile\n";
         });
         return {};
       },
       [](const Trees& t) {
         Lines block = kEntry;
         block.push_back("     The file changed while it was being rewritten: file left unchanged");
         return Blocks{{t.tree.Path("a.txt"), block}};
       },
       Summary(1, 0, 0), std::nullopt,
       [](const Trees& t) {
         EXPECT_EQ(t.tree.Read("a.txt"), "test\nappended meanwhile\n");
         EXPECT_EQ(t.tree.Read("Copy of a.txt"), "an older backup\n");
         EXPECT_EQ(t.tree.List(), (std::set<std::string>{"a.txt", "Copy of a.txt"}));
       },
       true},
      {"an immutable file with an older backup",
       true,
       [](Trees& t) -> std::string {
         t.tree.Write("a.txt", "test\n");
         t.tree.Write("Copy of a.txt", "an older backup\n");
         if (!MakeImmutable(t.tree.Path("a.txt"), true)) {
           return "chattr +i needs root and a file system that keeps the flag";
         }
         return {};
       },
       [](const Trees& t) {
         Lines block = kEntry;
         block.push_back("     The rewrite failed: file left unchanged");
         return Blocks{{t.tree.Path("a.txt"), block}};
       },
       {},
       kAccessDenied,
       [](const Trees& t) {
         MakeImmutable(t.tree.Path("a.txt"), false);
         EXPECT_EQ(t.tree.Read("a.txt"), "test\n");
         EXPECT_EQ(t.tree.Read("Copy of a.txt"), "an older backup\n");
         EXPECT_EQ(t.tree.List(), (std::set<std::string>{"a.txt", "Copy of a.txt"}));
       }},
  };
  // Each row on the run's own thread alone, and with workers reading ahead.
  for (const EdgeCase& c : cases) {
    for (const int threads : {1, 4}) {
      if (c.one_thread_only && threads != 1) continue;
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      Trees trees;
      if (const std::string why = c.setup(trees); !why.empty()) {
        std::printf("edge table: '%s' skipped: %s\n", c.name, why.c_str());
        break;
      }
      FakeHost host;
      host.SetThreads(threads);
      RunChoices choices = Choices(trees.tree.Root(), "test", "X", "*.txt", 2);
      choices.backup = c.backup;
      std::optional<int> error;
      try {
        host.RunWith(choices);
      } catch (const EInOutError& failure) {
        error = failure.ErrorCode();
      }
      DisarmFaults();
      EXPECT_EQ(error, c.error);
      const SplitReport split = Split(host.report.lines);
      EXPECT_EQ(split.blocks, c.blocks(trees));
      EXPECT_EQ(split.summary, c.summary);
      c.check(trees);
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
