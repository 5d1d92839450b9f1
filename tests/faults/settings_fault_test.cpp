// Fails the N-th file-system call of each kind during a settings save, for N = 1, 2, ... until a
// save goes through with nothing injected: the file on disk is then always the old one or the new
// one, whole, and no temporary file is left beside it (the save that writes in place because its
// folder refuses new files: posix/settings_in_place_fault_test.cpp). The sweep fails unless every
// kind it plans for really took a fault.
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/fault_injection.h"
#include "settings/fake_settings_controls.h"
#include "settings/settings_file.h"
#include "settings/test_files.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

const char kOldFile[] =
    "; kept by hand\r\n[Options]\r\nDrive=/\r\nFind=old text\r\nOther=1\r\n[More]\r\nx=y\r\n";

TEST(SettingsFaultSweepTest, TheFileIsAlwaysTheOldOneOrTheNewOne) {
  FakeSettingsControls controls;
  controls.find = " new text ";
  controls.directory = "/some/folder";
  std::string new_file;
  {
    TempTree tree;
    tree.Write("Kestrawin.ini", kOldFile);
    SaveSettings(controls, tree.Path("Kestrawin.ini"));
    new_file = tree.Read("Kestrawin.ini");
  }
  ASSERT_NE(new_file, kOldFile);

  // No deletion: a save deletes only after another call failed, and one fault at a time cannot
  // reach it.
  const std::map<FaultSite, std::vector<int>> plans = {
      {FaultSite::kOpen, {EACCES, EMFILE}}, {FaultSite::kRead, {EIO}},
      {FaultSite::kWrite, {ENOSPC, EIO}},   {FaultSite::kSync, {EIO}},
      {FaultSite::kClose, {ENOSPC}},        {FaultSite::kRename, {EACCES, EIO}},
      {FaultSite::kStat, {EACCES}},         {FaultSite::kChmod, {EACCES}},
  };
  int runs = 0, faults = 0;
  std::map<FaultSite, int> faults_by_site;
  for (const auto& [site, errors] : plans) {
    for (int error_number : errors) {
      for (int nth = 1;; ++nth) {
        TempTree tree;
        tree.Write("Kestrawin.ini", kOldFile);
        const std::string path = tree.Path("Kestrawin.ini");
        std::string failure;
        ArmFault(site, nth, error_number);
        try {
          SaveSettings(controls, path);
        } catch (const Exception& e) {
          failure = e.Message();
        }
        DisarmFaults();
        const bool injected = FaultDelivered();
        ++runs;
        faults += injected;
        faults_by_site[site] += injected;
        const std::string where = std::string(FaultSiteName(site)) + " call " +
                                  std::to_string(nth) + " errno " + std::to_string(error_number);
        const std::string now = tree.Read("Kestrawin.ini");
        EXPECT_TRUE(now == kOldFile || now == new_file) << where << ": '" << now << "'";
        if (!failure.empty()) {
          EXPECT_EQ(failure, "Unable to write to " + path) << where;
          EXPECT_EQ(now, kOldFile) << where << ": a failed save left the new file";
        }
        EXPECT_EQ(tree.List(), (std::set<std::string>{"Kestrawin.ini"})) << where;
        if (!injected || ::testing::Test::HasFailure()) break;
      }
    }
  }
  for (const auto& [site, errors] : plans) {
    EXPECT_GT(faults_by_site[site], 0) << FaultSiteName(site) << " never took a fault";
  }
  std::printf("settings fault sweep: %d saves, %d faults injected\n", runs, faults);
}

}  // namespace
}  // namespace kestrawin::testing
