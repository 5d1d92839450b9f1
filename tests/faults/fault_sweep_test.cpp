// Fails the N-th file-system call of each kind during a replace run, for N = 1, 2, ... until a
// run goes through with nothing injected, and checks every outcome: each file holds either its
// original or its fully changed content, nothing is left under a temporary or backup name that
// the run's choices do not call for, and a failed run ends with the error box's text and no
// summary.
#include <cerrno>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/fake_host.h"
#include "platform/failure.h"
#include "platform/fault_injection.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

struct FileCase {
  std::string name;
  std::string before;
  std::string after;  // find "test", replacement "done", every occurrence
};

const FileCase kFiles[] = {
    {"a.txt", "one test\ntwo\ntest test\n", "one done\ntwo\ndone done\n"},
    {"b.txt", "x\r\ny\r\n\x1atest", "x\r\ny\r\n\x1atest"},  // the match lies in the tail
    {"c.txt", "a test\r\nb\rc\r\n", "a done\r\nb\rc\r\n"},
    {"sub/d.txt", "test", "done"},
    {"sub/e.txt", "nothing\n", "nothing\n"},
};
const char kOldBackup[] = "sub/Copy of d.txt";
const char kOldBackupBytes[] = "an older backup\n";

std::string ExpectedBoxText(int error_number) {
  switch (error_number) {
    case ENOSPC:
      return "I/O error 112.";
    case EACCES:
      return "File access denied.";
    case EMFILE:
      return "Too many open files.";
    case EIO:
      return "I/O error 1117.";
  }
  return "?";
}

struct SweepFigures {
  int runs = 0;
  int faults = 0;
};

// One run with the N-th call at `site` failing; returns false once nothing was injected.
bool RunWithFault(FaultSite site, int nth, int error_number, bool keep_backup,
                  SweepFigures& figures) {
  TempTree tree;
  for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
  tree.Write(kOldBackup, kOldBackupBytes);

  FakeHost host;
  RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", 2);
  choices.backup = keep_backup;
  std::string failure;
  ArmFault(site, nth, error_number);
  try {
    host.RunWith(choices);
  } catch (const Exception& e) {
    failure = ErrorBoxText(e.Message());
  }
  DisarmFaults();
  const bool injected = FaultCallCount(site) >= nth;
  ++figures.runs;
  figures.faults += injected;
  const std::string where = "site " + std::to_string(static_cast<int>(site)) + " call " +
                            std::to_string(nth) + " errno " + std::to_string(error_number) +
                            (keep_backup ? " keeping backups" : "");

  if (!injected) {
    EXPECT_EQ(failure, "") << where;
  }
  if (!failure.empty()) {
    EXPECT_EQ(failure, ExpectedBoxText(error_number)) << where;
    for (const std::string& line : host.report.lines) {
      EXPECT_NE(line.rfind("Files scanned: ", 0), 0u) << where << ": a failed run has no summary";
    }
  }

  // Every file: the original or the whole change; never partial, never missing.
  std::set<std::string> allowed;
  for (const FileCase& f : kFiles) {
    allowed.insert(f.name);
    if (!tree.Exists(f.name)) {
      ADD_FAILURE() << where << ": " << f.name << " is gone";
      continue;
    }
    const std::string now = tree.Read(f.name);
    EXPECT_TRUE(now == f.before || now == f.after)
        << where << ": " << f.name << " holds '" << now << "'";
    const std::string backup =
        f.name.substr(0, f.name.rfind('/') + 1) + "Copy of " + f.name.substr(f.name.rfind('/') + 1);
    if (tree.Exists(backup)) {
      const std::string kept = tree.Read(backup);
      // A backup holds the original; it may stay when the run keeps backups, when deleting it was
      // the failed call, or (the old one) when the file was never changed.
      const bool old_one = backup == kOldBackup && kept == kOldBackupBytes;
      EXPECT_TRUE(kept == f.before || old_one) << where << ": " << backup;
      EXPECT_TRUE(keep_backup || old_one || site == FaultSite::kUnlink || now == f.before)
          << where << ": " << backup << " should be gone";
      allowed.insert(backup);
    }
  }
  allowed.insert("sub/");
  if (tree.Exists(kOldBackup)) allowed.insert(kOldBackup);
  EXPECT_EQ(tree.List(), allowed) << where << ": stray files";
  return injected;
}

TEST(FaultSweep, EveryCallOfEveryKindFailsOnceAndNothingIsLost) {
  const std::map<FaultSite, std::vector<int>> plans = {
      {FaultSite::kOpen, {ENOSPC, EACCES, EIO, EMFILE}},
      {FaultSite::kRead, {EIO, EACCES}},
      {FaultSite::kWrite, {ENOSPC, EIO}},
      {FaultSite::kClose, {ENOSPC, EIO}},
      {FaultSite::kRename, {EACCES, EIO, ENOSPC}},
      {FaultSite::kUnlink, {EACCES, EIO}},
      {FaultSite::kStat, {EACCES, EIO}},
      {FaultSite::kChmod, {EACCES, EIO}},
  };
  SweepFigures figures;
  for (const auto& [site, errors] : plans) {
    for (int error_number : errors) {
      for (bool keep : {true, false}) {
        for (int nth = 1; nth < 500; ++nth) {
          if (!RunWithFault(site, nth, error_number, keep, figures)) break;
          if (::testing::Test::HasFailure()) return;  // one broken case says enough
        }
      }
    }
  }
  std::printf("fault sweep: %d runs, %d faults injected\n", figures.runs, figures.faults);
}

}  // namespace
}  // namespace kestrawin::testing
