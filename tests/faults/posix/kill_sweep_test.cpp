// Kills kestrawin-run with SIGKILL at the N-th call of each kind of system call that a replace run
// makes (strace injects the signal from outside), for N = 1, 2, ... from the run's first call of
// that kind until a run goes through, with backups on and off, over a small tree with an older
// backup, a CR LF file, a lone CR inside the text found, an unchanged file, a link, a file with an
// extended attribute and (as root) one of another owner; once on this file system, and once on
// one that strace makes refuse hard links and the exchange of two names, as exFAT does. After
// each kill: every name holds its whole original or its whole change, every backup a whole
// original, and while a file holds its original its backup name holds the older backup; nothing
// else is left but hidden ".kestrawin-" files of the killed run. The same run made again then
// finishes the work, cleans up every hidden file (and says so in the report) and leaves the
// files with their attributes. The sweep fails unless every kind it plans for took a kill.
//
// Then the same for a put-back of that tree's run (kestrawin-run --put-back), killed at every call
// of each kind it makes: after each kill every name holds its whole original or its whole change,
// and a backup name its whole original until its file holds the original again; the put-back
// made again finishes the work (every file its original, every backup name free, every hidden
// file cleaned up) and counts every file as put back.
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/put_back_checks.h"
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
// A file with an extended attribute, which its copy keeps; and, as root, one of another owner.
const char kWithAttribute[] = "crlf.txt";
const char kAttribute[] = "user.kestrawin.test";
const char kOtherOwner[] = "a.txt";
constexpr uid_t kOtherUser = 65534;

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

// How the file system of the sweep behaves: as it is, without hard links and the exchange of two
// names (strace makes those calls fail as exFAT does), or (for the put-back) without the exchange
// alone, as on a network share.
enum class Refusing { kNothing, kLinksAndExchange, kExchange };

// For each way the file system behaves: what strace must trace besides the sweep's own calls (its
// trace set is one list), what it injects besides a kill, and how the messages name it.
struct Refusal {
  const char* traced;
  const char* injected;
  const char* name;
};
const Refusal& RefusalOf(Refusing refusing) {
  static const Refusal kRefusals[] = {
      // in the order of Refusing
      {"", "", ""},
      {",linkat,renameat2", " -e inject=linkat:error=EPERM -e inject=renameat2:error=EINVAL",
       ", without hard links and exchange"},
      {",renameat2", " -e inject=renameat2:error=EINVAL", ", without exchange"},
  };
  return kRefusals[static_cast<int>(refusing)];
}
std::string TraceOf(const std::string& kinds, Refusing refusing) {
  return " -e trace=" + kinds + RefusalOf(refusing).traced;
}
std::string RefusalsOf(Refusing refusing) {
  return RefusalOf(refusing).injected;
}
std::string FileSystemName(Refusing refusing) {
  return RefusalOf(refusing).name;
}

// On the run's own thread alone: strace counts each thread's calls apart, and the N-th call of a
// kind must be one call of the run.
std::string RunCommand(const TempTree& tree, bool backup) {
  return Quote(KESTRAWIN_RUN_PATH) + " --dir " + Quote(tree.Root()) +
         " --find test --replace done --mask '*.txt' --action 2 --threads 1" +
         (backup ? " --backup" : " --no-backup");
}

bool WithAttributes(const TempTree& tree) {
  return setxattr(tree.Path(kWithAttribute).c_str(), kAttribute, "kept", 4, 0) == 0;
}

void MakeTree(const TempTree& tree) {
  for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
  tree.Write(kOldBackup, kOldBackupBytes);
  tree.Link("same.txt", kLink);
  WithAttributes(tree);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(tree.Path(kOtherOwner).c_str(), kOtherUser, kOtherUser), 0);
  }
}

// What a finished run must have left of the attributes: the extended attribute, and the owner.
void CheckAttributes(const TempTree& tree, bool with_attribute, const std::string& where) {
  if (with_attribute) {
    char value[8] = {};
    EXPECT_EQ(getxattr(tree.Path(kWithAttribute).c_str(), kAttribute, value, sizeof value), 4)
        << where << ": " << kWithAttribute << " lost its attribute";
  }
  if (geteuid() == 0) {
    EXPECT_EQ(tree.Stat(kOtherOwner).st_uid, kOtherUser) << where << ": " << kOtherOwner;
  }
}

// The state after a kill, or after a run to its end (`finished`); returns the files checked.
int CheckTree(const TempTree& tree, bool backup, bool finished, const std::string& where) {
  std::set<std::string> allowed = {"sub/", kLink, kOldBackup};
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
    // While its file is unchanged, the older backup stays under its own name.
    if (older && now == f.before) {
      EXPECT_EQ(kept, kOldBackupBytes) << where << ": the older backup is not under its name";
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
// What strace adds to a command on the file system of the sweep.
std::string OnFileSystem(Refusing refusing) {
  return refusing == Refusing::kNothing
             ? ""
             : "strace -f -qq -o /dev/null" + TraceOf("linkat", refusing) + RefusalsOf(refusing) +
                   " ";
}

// How many calls of each kind `command` makes before its first call on a path that begins with
// `first_path`, from a trace of the whole command.
std::map<std::string, int> CallsBefore(const std::vector<std::string>& kinds, Refusing refusing,
                                       const std::string& command, const std::string& first_path) {
  TempTree scratch;
  std::string list;
  for (const std::string& kind : kinds) list += (list.empty() ? "" : ",") + kind;
  Shell("strace -f -qq -o " + Quote(scratch.Path("trace")) + TraceOf(list, refusing) +
        RefusalsOf(refusing) + " " + command + " >/dev/null 2>&1");
  std::ifstream trace(scratch.Path("trace"));
  std::map<std::string, int> before;
  const std::string marker = "(AT_FDCWD, \"" + first_path;
  for (std::string line; std::getline(trace, line);) {
    if (line.find(marker) != std::string::npos) break;
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    ++before[call.substr(0, call.find('('))];
  }
  return before;
}

// The report of what was made again after a kill: it says that it cleaned up the hidden files
// the kill left (`left`), and only then, and leaves none in place.
void CheckCleanUpReport(const std::string& text, bool left, const std::string& where) {
  EXPECT_EQ(text.find("Cleaned up after an interrupted run: ") != std::string::npos, left)
      << where << ":\n"
      << text;
  EXPECT_EQ(text.find("Left in place after an interrupted run"), std::string::npos)
      << where << ":\n"
      << text;
}

// Every kind the sweep plans for took a kill on the file system `filesystem`; prints the kills.
void CheckEveryKindTookAKill(const char* sweep, const std::vector<std::string>& kinds,
                             std::map<std::string, int>& kills_by_kind,
                             const std::string& filesystem) {
  int kills = 0;
  for (const std::string& kind : kinds) {
    EXPECT_GT(kills_by_kind[kind], 0) << kind << " never took a kill" << filesystem;
    kills += kills_by_kind[kind];
  }
  std::printf("%s%s: %d kinds of call, %d kills\n", sweep, filesystem.c_str(),
              static_cast<int>(kinds.size()), kills);
}

// `command` killed by strace at its `nth` call of `kind`, on the file system of the sweep.
Exit KilledAt(const std::string& kind, int nth, Refusing refusing, const std::string& command) {
  return Shell("strace -f -qq -o /dev/null" + TraceOf(kind, refusing) + " -e inject=" + kind +
               ":signal=KILL:when=" + std::to_string(nth) + RefusalsOf(refusing) + " " + command +
               " >/dev/null 2>&1");
}

std::map<std::string, int> CallsBeforeTheRun(const std::vector<std::string>& kinds, bool backup,
                                             Refusing refusing) {
  TempTree tree;
  MakeTree(tree);
  return CallsBefore(kinds, refusing, RunCommand(tree, backup), tree.Root());
}

// The kinds of call a replace run makes on the tree, each of which must take a kill.
std::vector<std::string> KindsToKill(Refusing refusing, bool with_attributes) {
  std::vector<std::string> kinds = {
      "openat",     "pread64",  "getdents64", "write", "fdatasync", "fsync",
      "close",      "renameat", "newfstatat", "fcntl", "fchmod",    "fstatfs",
      "readlinkat", "flock",    "flistxattr", "ioctl", "statx",     "sync_file_range"};
  // Where the file system refuses them, a kill there changes nothing: strace fails them anyway.
  // Without them, nothing is ever unlinked: every hidden file takes a name.
  if (refusing == Refusing::kNothing) {
    kinds.insert(kinds.end(), {"linkat", "renameat2", "unlinkat"});
  } else {
    // The originals are copied for their backups: their times go with them.
    kinds.push_back("utimensat");
  }
  if (with_attributes) kinds.insert(kinds.end(), {"fgetxattr", "fsetxattr"});
  // A new copy gets its file's owner only where the process may set owners.
  if (geteuid() == 0) kinds.push_back("fchown");
  return kinds;
}

// The sweeps kill through strace, at calls that only the program makes, and check the attributes
// that the test folder's file system keeps.
class KillSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(KESTRAWIN_SANITIZED)
    GTEST_SKIP() << "the sanitizers' own start-up calls would take the kills";
#endif
    if (!StraceCanTrace()) GTEST_SKIP() << "strace cannot trace here";
    TempTree probe;
    probe.Write(kWithAttribute, "x");
    with_attributes = WithAttributes(probe);
  }

  bool with_attributes = false;
};

TEST_F(KillSweepTest, EveryNameHoldsItsWholeOriginalOrItsWholeChangeAtEveryKill) {
  if (!with_attributes) {
    std::printf("kill sweep: the test folder's file system keeps no user.* attributes\n");
  }
  int runs = 0, kills = 0, files_checked = 0, cleaned_runs = 0;
  for (const Refusing refusing : {Refusing::kNothing, Refusing::kLinksAndExchange}) {
    const std::vector<std::string> kinds = KindsToKill(refusing, with_attributes);
    std::map<std::string, int> kills_by_kind;
    const std::string filesystem = FileSystemName(refusing);
    for (bool backup : {true, false}) {
      const std::map<std::string, int> skip = CallsBeforeTheRun(kinds, backup, refusing);
      for (const std::string& kind : kinds) {
        for (int nth = skip.count(kind) ? skip.at(kind) + 1 : 1;; ++nth) {
          const std::string where = kind + " call " + std::to_string(nth) +
                                    (backup ? " with backups" : " without backups") + filesystem;
          TempTree tree, scratch;
          MakeTree(tree);
          const Exit killed = KilledAt(kind, nth, refusing, RunCommand(tree, backup));
          ++runs;
          if (!killed.killed) {
            EXPECT_EQ(killed.code, 0) << where << ": the run failed";
            files_checked += CheckTree(tree, backup, true, where);
            CheckAttributes(tree, with_attributes, where);
            break;
          }
          ++kills;
          ++kills_by_kind[kind];
          files_checked += CheckTree(tree, backup, false, where + ", killed");
          const bool left = !HiddenNames(tree).empty();
          const std::string report = scratch.Path("report");
          const Exit again = Shell(OnFileSystem(refusing) + RunCommand(tree, backup) + " >" +
                                   Quote(report) + " 2>&1");
          ++runs;
          EXPECT_EQ(again.code, 0) << where << ": the run after the kill failed";
          files_checked += CheckTree(tree, backup, true, where + ", run again");
          CheckAttributes(tree, with_attributes, where + ", run again");
          // The run made again finishes what the kill interrupted, and says so.
          EXPECT_TRUE(HiddenNames(tree).empty())
              << where << ": the run after the kill left " << *HiddenNames(tree).begin();
          CheckCleanUpReport(scratch.Read("report"), left, where);
          cleaned_runs += left;
          if (::testing::Test::HasFailure()) return;  // one broken case says enough
        }
      }
    }
    CheckEveryKindTookAKill("kill sweep", kinds, kills_by_kind, filesystem);
  }
  std::printf("kill sweep: %d runs, %d kills, %d files checked, %d runs cleaned up after a kill\n",
              runs, kills, files_checked, cleaned_runs);
}

}  // namespace
}  // namespace kestrawin::testing

namespace kestrawin::testing {
namespace {

std::string PutBackCommand(const std::string& record) {
  return Quote(KESTRAWIN_RUN_PATH) + " --put-back --record " + Quote(record);
}

// The tree of the sweep after its replace run with backups, its record at `record`.
void MakeRunTree(const TempTree& tree, const std::string& record, Refusing refusing) {
  MakeTree(tree);
  const Exit run = Shell(OnFileSystem(refusing) + RunCommand(tree, true) + " --record " +
                         Quote(record) + " >/dev/null 2>&1");
  ASSERT_EQ(run.code, 0) << "the replace run failed";
}

// How many calls of each kind a put-back makes before its first call on its record.
std::map<std::string, int> CallsBeforeThePutBack(const std::vector<std::string>& kinds,
                                                 Refusing refusing) {
  TempTree tree, scratch;
  const std::string record = scratch.Path("Kestrawin.lastrun");
  MakeRunTree(tree, record, refusing);
  return CallsBefore(kinds, refusing, PutBackCommand(record), record);
}

// The kinds of call a put-back makes, each of which must take a kill.
std::vector<std::string> PutBackKindsToKill(Refusing refusing) {
  std::vector<std::string> kinds = {"openat", "pread64",  "read",  "newfstatat", "statx",
                                    "ioctl",  "flock",    "close", "getdents64", "write",
                                    "fsync",  "renameat", "fchmod"};
  // Where the file system refuses them, strace fails them anyway; without links nothing is
  // unlinked.
  if (refusing != Refusing::kLinksAndExchange) kinds.insert(kinds.end(), {"linkat", "unlinkat"});
  if (refusing == Refusing::kNothing) kinds.push_back("renameat2");
  return kinds;
}

TEST_F(KillSweepTest, EveryNameHoldsWholeContentAtEveryKillOfAPutBack) {
  int runs = 0, kills = 0, cleaned_runs = 0;
  for (const Refusing refusing :
       {Refusing::kNothing, Refusing::kExchange, Refusing::kLinksAndExchange}) {
    const std::vector<std::string> kinds = PutBackKindsToKill(refusing);
    const std::map<std::string, int> skip = CallsBeforeThePutBack(kinds, refusing);
    std::map<std::string, int> kills_by_kind;
    const std::string filesystem = FileSystemName(refusing);
    for (const std::string& kind : kinds) {
      for (int nth = skip.count(kind) ? skip.at(kind) + 1 : 1;; ++nth) {
        const std::string where = "put-back, " + kind + " call " + std::to_string(nth) + filesystem;
        TempTree tree, scratch;
        const std::string record = scratch.Path("Kestrawin.lastrun");
        MakeRunTree(tree, record, refusing);
        const Exit killed = KilledAt(kind, nth, refusing, PutBackCommand(record));
        ++runs;
        const std::string report = scratch.Path("report");
        if (!killed.killed) {
          EXPECT_EQ(killed.code, 0) << where << ": the put-back failed";
          CheckPutBackTree(tree, kFiles, {"sub/", kLink}, PutBackStage::kFinished, where);
          // A second put-back does nothing.
          Shell(PutBackCommand(record) + " >" + Quote(report) + " 2>&1");
          EXPECT_EQ(scratch.Read("report"), "The last run was put back already\n") << where;
          break;
        }
        ++kills;
        ++kills_by_kind[kind];
        CheckPutBackTree(tree, kFiles, {"sub/", kLink}, PutBackStage::kUnderWay,
                         where + ", killed");
        const bool left = !HiddenNames(tree).empty();
        const Exit again =
            Shell(OnFileSystem(refusing) + PutBackCommand(record) + " >" + Quote(report) + " 2>&1");
        ++runs;
        EXPECT_EQ(again.code, 0) << where << ": the put-back after the kill failed";
        CheckPutBackTree(tree, kFiles, {"sub/", kLink}, PutBackStage::kFinished,
                         where + ", put back again");
        CheckAttributes(tree, with_attributes, where + ", put back again");
        const std::string text = scratch.Read("report");
        // Made again, it finishes what the kill interrupted and counts every file, or finds the
        // work done.
        EXPECT_TRUE(text.ends_with("Files put back: 3\nFiles not put back: 0\n") ||
                    text == "The last run was put back already\n")
            << where << ":\n"
            << text;
        CheckCleanUpReport(text, left, where);
        cleaned_runs += left;
        if (::testing::Test::HasFailure()) return;  // one broken case says enough
      }
    }
    CheckEveryKindTookAKill("put-back kill sweep", kinds, kills_by_kind, filesystem);
  }
  std::printf("put-back kill sweep: %d runs, %d kills, %d put-backs cleaned up after a kill\n",
              runs, kills, cleaned_runs);
}

}  // namespace
}  // namespace kestrawin::testing
