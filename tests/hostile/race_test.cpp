// Files that change between the folder's listing and their turn: one that vanishes, one that
// becomes a folder, one that becomes a named pipe. The change is made at the message pump of a
// subfolder, which runs after the parent's listing and before the files listed after that
// subfolder. The run must end with the error the failed open gives, never hang, leave the new
// object alone and make no backup of it; the files handled before it keep their rewrite, and
// those after it are untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "hostile/pipe_watchdog.h"
#include "platform/in_out_error.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

enum class Change { kVanish, kFolder, kPipe };

struct RaceCase {
  const char* name;
  Change change;
  int code;  // the error the open of the changed entry gives
};

// Enough folders and files that some file is listed after some folder in any listing order.
constexpr int kFolders = 16;
constexpr int kFiles = 16;

std::string FileName(int i) {
  return "f" + std::to_string(i) + ".txt";
}

void MakeChange(const TempTree& tree, const std::string& name, Change change) {
  const std::string path = tree.Path(name);
  ASSERT_EQ(unlink(path.c_str()), 0);
  switch (change) {
    case Change::kVanish:
      break;
    case Change::kFolder:
      tree.Write(name + "/inner.txt", "test\n");
      break;
    case Change::kPipe:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
  }
}

void CheckChangedEntry(const TempTree& tree, const std::string& name, Change change) {
  switch (change) {
    case Change::kVanish:
      EXPECT_FALSE(tree.Exists(name));
      break;
    case Change::kFolder:
      EXPECT_EQ(tree.Read(name + "/inner.txt"), "test\n");
      EXPECT_EQ(tree.List().count(name + "/"), 1u);
      break;
    case Change::kPipe:
      EXPECT_TRUE(S_ISFIFO(tree.Stat(name).st_mode));
      break;
  }
  EXPECT_FALSE(tree.Exists("Copy of " + name));
}

TEST(HostileRace, EntryChangedBetweenTheListingAndItsTurn) {
  const RaceCase cases[] = {
      {"vanishes", Change::kVanish, kFileNotFound},
      {"becomes a folder", Change::kFolder, kAccessDenied},
      {"becomes a named pipe", Change::kPipe, kAccessDenied},
  };
  for (const RaceCase& c : cases) {
    for (int action : {0, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", action " + std::to_string(action));
      TempTree tree;
      for (int i = 0; i < kFiles; ++i) tree.Write(FileName(i), "a test\n");
      for (int i = 0; i < kFolders; ++i) tree.MakeFolder("s" + std::to_string(i));

      FakeHost host;
      std::optional<std::string> victim;
      std::optional<PipeWatchdog> watchdog;
      // At the first subfolder's start, change a file the run has not reached yet.
      host.on_pump = [&](FakeHost& h) {
        if (h.pumps < 2 || victim) return;
        for (int i = 0; i < kFiles && !victim; ++i) {
          const std::string path = tree.Path(FileName(i));
          bool reached = false;
          for (const std::string& line : h.report.lines) reached = reached || line == path;
          if (reached) continue;
          victim = FileName(i);
          MakeChange(tree, *victim, c.change);
          if (c.change == Change::kPipe) watchdog.emplace(path);
        }
      };
      std::optional<int> code;
      try {
        host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", action));
      } catch (const EInOutError& failure) {
        code = failure.ErrorCode();
      }
      if (watchdog) watchdog->Stop();
      ASSERT_TRUE(victim) << "no file was listed after a folder";
      EXPECT_EQ(code, c.code);

      // The report holds a whole block for each file handled before the changed one, and no
      // summary; each such file is rewritten, every later one untouched.
      const SplitReport split = Split(host.report.lines);
      EXPECT_TRUE(split.summary.empty());
      EXPECT_EQ(split.blocks.count(tree.Path(*victim)), 0u);
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = FileName(i);
        if (name == *victim) continue;
        const bool handled = split.blocks.count(tree.Path(name)) != 0;
        if (handled) {
          EXPECT_EQ(split.blocks.at(tree.Path(name)),
                    (Lines{"Line # 1", "     a test", "     a X"}));
        }
        const bool rewritten = handled && action == 2;
        EXPECT_EQ(tree.Read(name), rewritten ? "a X\n" : "a test\n") << name;
        EXPECT_EQ(tree.Exists("Copy of " + name), rewritten) << name;
      }
      CheckChangedEntry(tree, *victim, c.change);
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
