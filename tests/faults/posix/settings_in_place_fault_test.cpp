// POSIX only: a save into a folder that refuses new names, made so by its permission bits (or,
// as root, by another user or the immutable attribute), which Windows has none of.
#include <cerrno>
#include <filesystem>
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

// Sweeps single failures over a settings save that has to rewrite its file in place. A first save
// in an ordinary folder yields the expected new bytes; then, for each kind of call and error, the
// save is repeated on a fresh copy of the old file with call 1, 2, ... failing. After every
// attempt the bytes on disk are compared with both versions.
const char kOldFile[] =
    "; kept by hand\r\n[Options]\r\nDrive=/\r\nFind=old text\r\nOther=1\r\n[More]\r\nx=y\r\n";

TEST(SettingsFaultSweepTest, AnInPlaceSaveLeavesTheOldFileOrTheNewOne) {
  FakeSettingsControls controls;
  controls.find = " new text ";
  std::string new_file;
  {
    TempFolder folder;
    WriteFileBytes(folder.File("Kestrawin.ini"), kOldFile);
    SaveSettings(controls, folder.File("Kestrawin.ini"));
    new_file = ReadFileBytes(folder.File("Kestrawin.ini"));
  }
  const std::map<FaultSite, std::vector<int>> plans = {
      {FaultSite::kOpen, {EACCES}},
      {FaultSite::kStat, {EIO}},
      {FaultSite::kWrite, {ENOSPC, EIO}},
  };
  int faults = 0;
  std::map<FaultSite, int> faults_by_site;
  for (const auto& [site, errors] : plans) {
    for (int error_number : errors) {
      for (int nth = 1;; ++nth) {
        TempFolder folder;
        const std::string path = folder.File("Kestrawin.ini");
        WriteFileBytes(path, kOldFile);
        // Writable by everyone, so that only the folder refuses the save, even when another user
        // makes the attempt.
        std::filesystem::permissions(path, std::filesystem::perms(0666));
        // The outcome travels back from the process that made the attempt as "<0|1><message>".
        std::optional<std::string> outcome = WithWriteProtection(folder, folder.path(), [&] {
          std::string failure;
          ArmFault(site, nth, error_number);
          try {
            SaveSettings(controls, path);
          } catch (const Exception& e) {
            failure = e.Message();
          }
          DisarmFaults();
          // The call count is read here because it belongs to the process that made the attempt.
          // With nth = 3 and only two such calls the digit is "0".
          return std::string(FaultCallCount(site) >= nth ? "1" : "0") + failure;
        });
        if (!outcome) GTEST_SKIP() << "no way to make a folder read-only for this user here";
        const bool injected = outcome->starts_with('1');
        const std::string failure = outcome->substr(1);
        faults += injected;
        faults_by_site[site] += injected;
        const std::string where = std::string(FaultSiteName(site)) + " call " +
                                  std::to_string(nth) + " errno " + std::to_string(error_number);
        const std::string now = ReadFileBytes(path);
        EXPECT_TRUE(now == kOldFile || now == new_file) << where << ": '" << now << "'";
        // No exception means the new file must be there, even if a fault was injected on the way.
        if (failure.empty()) {
          EXPECT_EQ(now, new_file) << where;
        } else {
          EXPECT_EQ(failure, "Unable to write to " + path) << where;
          EXPECT_EQ(now, kOldFile) << where << ": a failed save left the new file";
        }
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"Kestrawin.ini"}) << where;
        // The first nth beyond the save's last call of this kind injects nothing; that clean save
        // is checked too, then ends the loop.
        if (!injected || ::testing::Test::HasFailure()) break;
      }
    }
  }
  // Without this, a kind the save never calls would stop at nth = 1 and pass untested.
  for (const auto& [site, errors] : plans) {
    EXPECT_GT(faults_by_site[site], 0) << FaultSiteName(site) << " never took a fault";
  }
  std::printf("in-place settings fault sweep: %d faults injected\n", faults);
}

}  // namespace
}  // namespace kestrawin::testing
