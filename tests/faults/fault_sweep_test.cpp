// Fails the N-th file-system call of each kind during a replace run, for N = 1, 2, ... until a
// run goes through with nothing injected, and checks every outcome: each file holds either its
// original or its fully changed content, the report shows no change that was not made and names
// the file at fault last, nothing is left under a temporary or backup name that the run's choices
// do not call for, and a failed run ends with the error box's text and no summary. The sweep
// fails unless every kind it plans for really took a fault.
#include <cerrno>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/fake_host.h"
#include "faults/swept_files.h"
#include "platform/failure.h"
#include "platform/fault_injection.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

const FileCase kFiles[] = {
    {"a.txt", "one test\ntwo\ntest test\n", "one done\ntwo\ndone done\n"},
    {"b.txt", "x\r\ny\r\n\x1atest", "x\r\ny\r\n\x1atest"},  // the match lies in the tail
    {"c.txt", "a test\r\nb\rc\r\n", "a done\r\nb\rc\r\n"},
    {"sub/d.txt", "test", "done"},
    {"sub/e.txt", "nothing\n", "nothing\n"},
};
// Reached through a link, which the run follows to sub/e.txt.
const char kLink[] = "link.txt";
const char kLinkTarget[] = "sub/e.txt";
const char kOldBackup[] = "sub/Copy of d.txt";
const char kOldBackupBytes[] = "an older backup\n";

std::string ExpectedBoxText(int error_number) {
  switch (error_number) {
    case ENOSPC:
      return "I/O error 112.";
    case EACCES:
    case EPERM:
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
  std::map<FaultSite, int> faults_by_site;
};

// The report against the tree: a block closed by an empty line after its entries is a change that
// was made; one that ends with a note left its file unchanged; a failed run's last line names the
// file at fault.
void CheckReport(const std::vector<std::string>& lines, const TempTree& tree, bool failed,
                 const std::string& where) {
  std::string path;  // the block's
  std::string last;  // the block's last line
  for (const std::string& line : lines) {
    if (line.rfind("Files scanned: ", 0) == 0 || line == "Search interrupted") break;
    if (path.empty()) {
      path = line;
      last = line;
      continue;
    }
    if (!line.empty()) {
      last = line;
      continue;
    }
    const std::string relative = path.substr(tree.Root().size());
    for (const FileCase& f : kFiles) {
      const bool reached =
          SystemRelative(f.name) == relative || (relative == kLink && f.name == kLinkTarget);
      if (!reached) continue;
      const bool noted =
          last.rfind("     ", 0) == 0 && last.find("file left unchanged") != std::string::npos;
      EXPECT_EQ(tree.Read(f.name), noted ? f.before : f.after) << where << ": " << path;
    }
    path.clear();
  }
  if (failed) {
    ASSERT_FALSE(lines.empty()) << where;
    const std::string& final_line = lines.back();
    const bool names_file =
        final_line.rfind(tree.Root(), 0) == 0 ||
        final_line == "     The rewrite failed: file left unchanged" ||
        final_line.find(" could not be made: file left unchanged") != std::string::npos;
    EXPECT_TRUE(names_file) << where << ": the report ends with '" << final_line << "'";
  }
}

// One run with the N-th call at `site` failing; returns false once nothing was injected.
bool RunWithFault(FaultSite site, int nth, int error_number, bool keep_backup,
                  SweepFigures& figures) {
  TempTree tree;
  for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
  tree.Write(kOldBackup, kOldBackupBytes);
  tree.FileLink(kLinkTarget, kLink);

  FakeHost host;
  // The N-th call of a kind is the same call only on the run's own thread alone.
  host.SetThreads(1);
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
  const bool injected = FaultDelivered();
  ++figures.runs;
  figures.faults += injected;
  figures.faults_by_site[site] += injected;
  const std::string where = std::string(FaultSiteName(site)) + " call " + std::to_string(nth) +
                            " errno " + std::to_string(error_number) +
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
  CheckReport(host.report.lines, tree, !failure.empty(), where);

  // Every file: the original or the whole change; never partial, never missing.
  std::set<std::string> allowed = {"sub/", kLink, kOldBackup};
  for (const FileCase& f : kFiles) {
    allowed.insert(f.name);
    if (!tree.Exists(f.name)) {
      ADD_FAILURE() << where << ": " << f.name << " is gone";
      continue;
    }
    const std::string now = tree.Read(f.name);
    EXPECT_TRUE(now == f.before || now == f.after)
        << where << ": " << f.name << " holds '" << now << "'";
    const std::string backup = BackupOf(f.name);
    if (tree.Exists(backup)) {
      const std::string kept = tree.Read(backup);
      // A backup holds the original, when the run keeps backups and the file changed; an older
      // one stays until a new one takes its place.
      const bool old_one = backup == kOldBackup && kept == kOldBackupBytes;
      EXPECT_TRUE(old_one || (keep_backup && kept == f.before && now == f.after))
          << where << ": " << backup << " holds '" << kept << "'";
      allowed.insert(backup);
    } else {
      EXPECT_FALSE(backup == kOldBackup) << where << ": the older backup is gone";
    }
  }
  for (const std::string& name : tree.List()) {
    // Only a deletion that failed may leave a hidden name behind.
    if (IsHidden(name) && site == FaultSite::kUnlink) continue;
    EXPECT_EQ(allowed.count(name), 1u) << where << ": stray " << name;
  }
  return injected;
}

TEST(FaultSweepTest, EveryCallOfEveryKindFailsOnceAndNothingIsLost) {
  const std::map<FaultSite, std::vector<int>> plans = {
      {FaultSite::kOpen, {ENOSPC, EACCES, EIO, EMFILE}},
      {FaultSite::kRead, {EIO, EACCES}},
      {FaultSite::kWrite, {ENOSPC, EIO}},
      {FaultSite::kSync, {ENOSPC, EIO}},
      {FaultSite::kClose, {ENOSPC, EIO}},
      {FaultSite::kRename, {EACCES, EIO, ENOSPC}},
      // EPERM: no hard links here, so the original is copied instead.
      {FaultSite::kLink, {EPERM, EIO}},
      {FaultSite::kUnlink, {EACCES, EIO}},
      {FaultSite::kStat, {EACCES, EIO}},
      {FaultSite::kChmod, {EACCES, EIO}},
#ifndef _WIN32
      // The link is read where it is a symbolic one; on Windows it is a hard link (see TempTree).
      {FaultSite::kReadLink, {EACCES, EIO}},
#endif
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
  for (const auto& [site, errors] : plans) {
    EXPECT_GT(figures.faults_by_site[site], 0) << FaultSiteName(site) << " never took a fault";
  }
  std::printf("fault sweep: %d runs, %d faults injected\n", figures.runs, figures.faults);
}

}  // namespace
}  // namespace kestrawin::testing
