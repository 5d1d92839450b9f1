// POSIX only: the entries that change under the walk become symbolic links and named pipes,
// which Wine does not make; Windows neither replaces nor removes a name that is open.
// Entries that change between the folder's listing and their turn. A file that vanishes is passed
// over with a note and the run goes on. One that becomes a folder or a named pipe: the run must end
// with the error the failed open gives, the file's path last in the report, never hang, leave the
// new object alone and make no backup of it; the files handled before it keep their rewrite, and
// those after it are untouched. A folder
// that vanishes, becomes a file or becomes a link back to the top: it is passed over and the run
// goes on. The change is made at the message pump of a subfolder, which runs after the parent's
// listing and before the entries listed after that subfolder; where workers read ahead, it may
// instead come once a worker has read the file and before the file is checked, which is where a
// change by another program meets a file read ahead (one checked before the change stands as read,
// as for a run that reached it a moment sooner).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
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
  int code;  // the error the open of the changed entry gives; 0: the run goes on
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

TEST(HostileRaceTest, EntryChangedBetweenTheListingAndItsTurn) {
  const RaceCase cases[] = {
      {"vanishes", Change::kVanish, 0},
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
      std::mutex mutex;  // the victim is chosen once, by the pump or by a worker
      std::optional<std::string> victim;
      std::optional<PipeWatchdog> watchdog;
      std::set<std::string> read_ahead;
      const auto change = [&](const std::string& name) {
        victim = name;
        MakeChange(tree, name, c.change);
        if (c.change == Change::kPipe) watchdog.emplace(tree.Path(name));
      };
      // At the first subfolder's start, change a file the run has not reached yet, nor a worker.
      host.on_pump = [&](FakeHost& h) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (h.pumps < 2 || victim) return;
        for (int i = 0; i < kFiles && !victim; ++i) {
          const std::string path = tree.Path(FileName(i));
          bool reached = read_ahead.count(path) != 0;
          for (const std::string& line : h.report.lines) reached = reached || line == path;
          if (!reached) change(FileName(i));
        }
      };
      // Or the first file a worker reads, before its check.
      host.on_file_read_ahead = [&](const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex);
        read_ahead.insert(path);
        if (victim) return;
        const std::string name = path.substr(path.rfind('/') + 1);
        change(name);
      };
      std::optional<int> code;
      try {
        host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", action));
      } catch (const EInOutError& failure) {
        code = failure.ErrorCode();
      }
      if (watchdog) watchdog->Stop();
      ASSERT_TRUE(victim) << "no file was listed after a folder";
      if (c.code == 0) {
        // Passed over with a note; every other file is done.
        EXPECT_FALSE(code);
        SplitReport split = Split(host.report.lines);
        EXPECT_EQ(split.blocks[tree.Path(*victim)],
                  (Lines{"     Passed over: the file was gone before it was read"}));
        EXPECT_EQ(split.summary.front(), "Files scanned: " + std::to_string(kFiles));
        for (int i = 0; i < kFiles; ++i) {
          const std::string name = FileName(i);
          if (name == *victim) continue;
          EXPECT_EQ(split.blocks[tree.Path(name)], (Lines{"Line # 1", "     a test", "     a X"}));
          EXPECT_EQ(tree.Read(name), action == 2 ? "a X\n" : "a test\n") << name;
        }
        CheckChangedEntry(tree, *victim, c.change);
        continue;
      }
      EXPECT_EQ(code, c.code);

      // The report holds a whole block for each file handled before the changed one, then the
      // changed one's path, which names the file at fault, and no summary; each file handled
      // before is rewritten, every later one untouched.
      ASSERT_FALSE(host.report.lines.empty());
      EXPECT_EQ(host.report.lines.back(), tree.Path(*victim));
      host.report.lines.pop_back();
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

enum class FolderChange { kVanish, kFile, kLinkToTop };

TEST(HostileRaceTest, FolderChangedBeforeItsTurnIsPassedOver) {
  for (FolderChange change :
       {FolderChange::kVanish, FolderChange::kFile, FolderChange::kLinkToTop}) {
    SCOPED_TRACE(static_cast<int>(change));
    TempTree tree, elsewhere;
    for (int i = 0; i < kFolders; ++i) tree.Write("s" + std::to_string(i) + "/in.txt", "a test\n");
    FakeHost host;
    // The first subfolder's start comes before the run enters any subfolder, its own included: s0
    // is changed before its turn, wherever it stands in the listing and whatever was read ahead
    // in it. It is moved out of the tree in one step, as whatever is being made in it meanwhile
    // would keep it from being deleted.
    host.on_pump = [&](FakeHost& h) {
      if (h.pumps != 2) return;
      ASSERT_EQ(rename(tree.Path("s0").c_str(), elsewhere.Path("s0").c_str()), 0);
      if (change == FolderChange::kFile) tree.Write("s0", "a test\n");
      if (change == FolderChange::kLinkToTop) {
        ASSERT_EQ(symlink(tree.Root().c_str(), tree.Path("s0").c_str()), 0);
      }
    };
    RunChoices choices = Choices(tree.Root(), "test", "X", "*", 2);
    choices.backup = false;
    host.RunWith(choices);

    const SplitReport split = Split(host.report.lines);
    EXPECT_EQ(split.blocks.size(), static_cast<std::size_t>(kFolders - 1));
    EXPECT_EQ(split.summary, (Lines{"Files scanned: " + std::to_string(kFolders - 1),
                                    "Files changed " + std::to_string(kFolders - 1),
                                    "Lines changed " + std::to_string(kFolders - 1)}));
    for (int i = 1; i < kFolders; ++i) {
      EXPECT_EQ(tree.Read("s" + std::to_string(i) + "/in.txt"), "a X\n") << i;
    }
    switch (change) {
      case FolderChange::kVanish:
        EXPECT_FALSE(tree.Exists("s0"));
        break;
      case FolderChange::kFile:
        EXPECT_EQ(tree.Read("s0"), "a test\n");
        break;
      case FolderChange::kLinkToTop:
        EXPECT_TRUE(S_ISLNK(tree.Stat("s0").st_mode));
        break;
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
