// Kills kestrawin-run with SIGKILL at the N-th call of each kind of system call that a replace run
// makes (strace injects the signal from outside), for N = 1, 2, ... from the run's first call of
// that kind until a run goes through, with backups on and off, over a small tree with an older
// backup, a CR LF file, a lone CR inside the text found, an unchanged file and a link. After each
// kill, and after the same run is then made again to its end: every name holds its whole original
// or its whole change, every backup a whole original, an older backup survives (under its own
// name, or for a moment under a hidden one) while its file is unchanged, and nothing else is left
// but hidden ".kestrawin-" files of the killed run. The sweep fails unless every kind it plans for
// took a kill.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/swept_files.h"
#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

const FileCase kFiles[] = {
    {"a.txt", "one test\ntwo\n", "one done\ntwo\n"},
    {"crlf.txt", "x test\r\ny\r\n", "x done\r\ny\r\n"},
    {"cr.txt", "te\rst\n", "te\rst\n"},  // never changed: the CR stands inside the text found
    {"same.txt", "nothing\n", "nothing\n"},
    {"sub/d.txt", "test", "done"},
};
const char kOldBackup[] = "sub/Copy of d.txt";
const char kOldBackupBytes[] = "an older backup\n";
const char kLink[] = "link.txt";  // to same.txt

struct Exit {
  bool killed = false;
  int code = -1;
};

Exit Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  Exit exit;
  exit.killed = (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
  exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit;
}

// On the run's own thread alone: strace counts each thread's calls apart, and the N-th call of a
// kind must be one call of the run.
std::string RunCommand(const TempTree& tree, bool backup) {
  return Quote(KESTRAWIN_RUN_PATH) + " --dir " + Quote(tree.Root()) +
         " --find test --replace done --mask '*.txt' --action 2 --threads 1" +
         (backup ? " --backup" : " --no-backup") + " >/dev/null 2>&1";
}

void MakeTree(const TempTree& tree) {
  for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
  tree.Write(kOldBackup, kOldBackupBytes);
  tree.Link("same.txt", kLink);
}

// The state after a kill, or after a run to its end (`finished`); returns the files checked.
int CheckTree(const TempTree& tree, bool backup, bool finished, const std::string& where) {
  std::set<std::string> allowed = {"sub/", kLink, kOldBackup};
  std::set<std::string> hidden_bytes;  // what the hidden files hold
  for (const std::string& name : tree.List()) {
    if (IsHidden(name)) hidden_bytes.insert(tree.Read(name));
  }
  int checked = 0;
  for (const FileCase& f : kFiles) {
    allowed.insert(f.name);
    ++checked;
    if (!tree.Exists(f.name)) {
      ADD_FAILURE() << where << ": " << f.name << " is missing";
      continue;
    }
    const std::string now = tree.Read(f.name);
    if (finished) {
      EXPECT_EQ(now, f.after) << where << ": " << f.name;
    } else {
      EXPECT_TRUE(now == f.before || now == f.after)
          << where << ": " << f.name << " holds '" << now << "'";
    }
    const std::string copy = BackupOf(f.name);
    const bool older = copy == kOldBackup;
    if (!tree.Exists(copy)) {
      EXPECT_FALSE(older) << where << ": the older backup's name is gone";
      EXPECT_FALSE(finished && backup && f.before != f.after) << where << ": no " << copy;
      continue;
    }
    allowed.insert(copy);
    ++checked;
    const std::string kept = tree.Read(copy);
    const bool whole_original = kept == f.before && f.before != f.after;
    if (older && kept == kOldBackupBytes) {
      EXPECT_FALSE(finished && backup) << where << ": the older backup was not replaced";
    } else {
      EXPECT_TRUE(backup && whole_original) << where << ": " << copy << " holds '" << kept << "'";
    }
    // While its file is unchanged, the older backup survives, under its name or a hidden one.
    if (older && now == f.before) {
      EXPECT_TRUE(kept == kOldBackupBytes || hidden_bytes.count(kOldBackupBytes) != 0)
          << where << ": the older backup is lost";
    }
  }
  for (const std::string& name : tree.List()) {
    if (IsHidden(name)) continue;
    EXPECT_EQ(allowed.count(name), 1u) << where << ": stray " << name;
  }
  return checked;
}

std::set<std::string> HiddenNames(const TempTree& tree) {
  std::set<std::string> names;
  for (const std::string& name : tree.List()) {
    if (IsHidden(name)) names.insert(name);
  }
  return names;
}

// How many calls of each kind a run makes before its first call on the tree (the program's start,
// where a kill could change nothing), from a trace of a whole run.
std::map<std::string, int> CallsBeforeTheRun(const std::vector<std::string>& kinds, bool backup) {
  TempTree tree, scratch;
  MakeTree(tree);
  std::string list;
  for (const std::string& kind : kinds) list += (list.empty() ? "" : ",") + kind;
  Shell("strace -f -qq -o " + Quote(scratch.Path("trace")) + " -e trace=" + list + " " +
        RunCommand(tree, backup));
  std::ifstream trace(scratch.Path("trace"));
  std::map<std::string, int> before;
  const std::string marker = "(AT_FDCWD, \"" + tree.Root();
  for (std::string line; std::getline(trace, line);) {
    if (line.find(marker) != std::string::npos) break;
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    ++before[call.substr(0, call.find('('))];
  }
  return before;
}

TEST(KillSweepTest, EveryNameHoldsItsWholeOriginalOrItsWholeChangeAtEveryKill) {
#if defined(KESTRAWIN_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own start-up calls would take the kills";
#endif
  if (Shell("strace -f -o /dev/null true >/dev/null 2>&1").code != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  std::vector<std::string> kinds = {
      "openat",     "pread64", "getdents64", "write",     "sync_file_range", "fdatasync",
      "fsync",      "close",   "linkat",     "renameat2", "renameat",        "unlinkat",
      "newfstatat", "fcntl",   "fchmod",     "fstatfs",   "readlinkat"};
  // A new copy gets its file's owner only where the process may set owners.
  if (geteuid() == 0) kinds.push_back("fchown");
  int runs = 0, kills = 0, files_checked = 0;
  std::map<std::string, int> kills_by_kind;
  for (bool backup : {true, false}) {
    const std::map<std::string, int> skip = CallsBeforeTheRun(kinds, backup);
    for (const std::string& kind : kinds) {
      for (int nth = skip.count(kind) ? skip.at(kind) + 1 : 1;; ++nth) {
        const std::string where =
            kind + " call " + std::to_string(nth) + (backup ? " with backups" : " without backups");
        TempTree tree;
        MakeTree(tree);
        const Exit killed =
            Shell("strace -f -qq -o /dev/null -e trace=" + kind + " -e inject=" + kind +
                  ":signal=KILL:when=" + std::to_string(nth) + " " + RunCommand(tree, backup));
        ++runs;
        if (!killed.killed) {
          EXPECT_EQ(killed.code, 0) << where << ": the run failed";
          files_checked += CheckTree(tree, backup, true, where);
          break;
        }
        ++kills;
        ++kills_by_kind[kind];
        files_checked += CheckTree(tree, backup, false, where + ", killed");
        const std::set<std::string> left = HiddenNames(tree);
        const Exit again = Shell(RunCommand(tree, backup));
        ++runs;
        EXPECT_EQ(again.code, 0) << where << ": the run after the kill failed";
        files_checked += CheckTree(tree, backup, true, where + ", run again");
        // The run made again leaves nothing of its own.
        for (const std::string& name : HiddenNames(tree)) {
          EXPECT_EQ(left.count(name), 1u) << where << ": the run after the kill left " << name;
        }
        if (::testing::Test::HasFailure()) return;  // one broken case says enough
      }
    }
  }
  for (const std::string& kind : kinds) {
    EXPECT_GT(kills_by_kind[kind], 0) << kind << " never took a kill";
  }
  std::printf("kill sweep: %d runs, %d kills, %d files checked\n", runs, kills, files_checked);
}

}  // namespace
}  // namespace kestrawin::testing
