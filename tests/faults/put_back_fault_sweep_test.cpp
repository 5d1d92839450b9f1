// Fails the N-th file-system call of each kind during a put-back of a replace run, for N = 1, 2,
// ... until a put-back goes through with nothing injected: each file then holds its whole
// original or its whole change, its backup its whole original while it holds its change; a failed
// put-back ends with the error box's text, names the file or folder at fault last and has no
// summary; and the put-back made again finishes the work, every file put back and counted so. On
// every system (the kill sweep's counterpart where a process cannot be killed at a call), and on
// one without the exchange of two names (through the seam).
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fake_host.h"
#include "engine/put_back.h"
#include "faults/put_back_checks.h"
#include "platform/failure.h"
#include "platform/fault_injection.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

const FileCase kFiles[] = {
    {"a.txt", "one test\ntwo\n", "one done\ntwo\n"},
    {"same.txt", "nothing\n", "nothing\n"},
    {"sub/d.txt", "test", "done"},
    {"sub/e.txt", "x test\r\n", "x done\r\n"},
};

// One put-back with the N-th call at `site` failing; false once nothing was injected.
bool PutBackWithFault(FaultSite site, int nth, int error_number, unsigned missing, int& faults) {
  TempTree tree, scratch;
  for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
  const std::string record = scratch.Path("Kestrawin.lastrun");
  {
    FakeHost host;
    host.KeepRunRecord(record);
    host.RunWith(Choices(tree.Root(), "test", "done", "*.txt", 2));
  }
  CollectedReport report;
  std::string failure;
  SimulateFileSystemWithout(missing);
  ArmFault(site, nth, error_number);
  try {
    PutBackLastRun(record, report);
  } catch (const Exception& e) {
    failure = ErrorBoxText(e.Message());
  }
  DisarmFaults();
  const bool injected = FaultDelivered();
  faults += injected;
  const std::string where = std::string(FaultSiteName(site)) + " call " + std::to_string(nth) +
                            " errno " + std::to_string(error_number) +
                            (missing != 0 ? ", without exchange" : "");
  if (!injected) {
    EXPECT_EQ(failure, "") << where;
  }
  if (!failure.empty() && report.lines.empty()) {
    ADD_FAILURE() << where << ": a failure with no report";
  } else if (!failure.empty()) {
    // The file or folder at fault, or the record that could not be marked.
    EXPECT_TRUE(report.lines.back().rfind(tree.Root(), 0) == 0 ||
                failure.find("Unable to write to ") == 0)
        << where << ": " << failure << ", the report ends with '" << report.lines.back() << "'";
    for (const std::string& line : report.lines) {
      EXPECT_NE(line.rfind("Files put back: ", 0), 0u) << where << ": a failure has no summary";
    }
  }
  CheckPutBackTree(tree, kFiles, {"sub/"}, PutBackStage::kUnderWay, where);

  // Made again, the put-back finishes; only a deletion that failed quietly leaves a hidden name.
  CollectedReport again;
  const bool done = PutBackLastRun(record, again);
  EXPECT_TRUE(done || failure.empty()) << where << ": nothing to put back after a failure";
  if (done) {
    EXPECT_EQ(again.lines.back(), "Files not put back: 0") << where;
    EXPECT_EQ(again.lines[again.lines.size() - 2], "Files put back: 3") << where;
  }
  CheckPutBackTree(tree, kFiles, {"sub/"},
                   site == FaultSite::kUnlink ? PutBackStage::kUnderWay : PutBackStage::kFinished,
                   where + ", put back again");
  SimulateFileSystemWithout(0);
  for (const FileCase& f : kFiles) {
    EXPECT_EQ(tree.Read(f.name), f.before) << where << ": " << f.name;
  }
  return injected;
}

TEST(PutBackFaultSweepTest, EveryCallOfEveryKindFailsOnceAndNothingIsLost) {
  const std::map<FaultSite, std::vector<int>> plans = {
      {FaultSite::kOpen, {EACCES, EMFILE}}, {FaultSite::kRead, {EIO}},
      {FaultSite::kWrite, {ENOSPC}},        {FaultSite::kSync, {EIO}},
      {FaultSite::kRename, {EACCES, EIO}},  {FaultSite::kLink, {EPERM, EIO}},
      {FaultSite::kUnlink, {EACCES}},       {FaultSite::kStat, {EIO}},
  };
  int runs = 0, faults = 0;
  std::map<FaultSite, int> faults_by_site;
  for (const unsigned missing : {0u, unsigned{kNameExchange}}) {
    for (const auto& [site, errors] : plans) {
      for (int error_number : errors) {
        for (int nth = 1; nth < 200; ++nth) {
          int delivered = 0;
          ++runs;
          const bool injected = PutBackWithFault(site, nth, error_number, missing, delivered);
          SimulateFileSystemWithout(0);
          faults += delivered;
          faults_by_site[site] += delivered;
          if (::testing::Test::HasFailure()) return;  // one broken case says enough
          if (!injected) break;
        }
      }
    }
  }
  for (const auto& [site, errors] : plans) {
    EXPECT_GT(faults_by_site[site], 0) << FaultSiteName(site) << " never took a fault";
  }
  std::printf("put-back fault sweep: %d put-backs, %d faults injected\n", runs, faults);
}

}  // namespace
}  // namespace kestrawin::testing
