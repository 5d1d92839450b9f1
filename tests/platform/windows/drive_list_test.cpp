// Windows only: which drives the drive selector lists, of which kind, with which label or network
// path, and how folders are matched to them.
#include "platform/windows/drive_list.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/volume_printer.h"

namespace kestrawin {
namespace {

struct FakeDrive {
  DriveType type;
  std::string label;
  std::string connection;
};

// Every question the lister asks, noted, so that a test can tell which were never asked.
struct FakeSystem {
  std::map<std::string, FakeDrive> drives;  // by root
  std::vector<std::string> labels_read;

  DriveFacts Facts() {
    return {
        [this] {
          std::vector<std::string> roots;
          for (const auto& [root, drive] : drives) roots.push_back(root);
          return roots;
        },
        [this](const std::string& root) { return drives.at(root).type; },
        [this](const std::string& root) {
          labels_read.push_back(root);
          return drives.at(root).label;
        },
        [this](const std::string& drive) {
          return drives.at(std::string(1, static_cast<char>(drive[0] - 'a' + 'A')) + ":\\")
              .connection;
        },
    };
  }
};

TEST(DriveListTest, DrivesByKindWithLabelOrConnection) {
  FakeSystem system;
  system.drives = {
      {"A:\\", {DriveType::kRemovable, "FLOPPY", ""}},
      {"C:\\", {DriveType::kFixed, "System", ""}},
      {"D:\\", {DriveType::kCdRom, "", ""}},  // no disc
      {"E:\\", {DriveType::kNoRootFolder, "", ""}},
      {"F:\\", {DriveType::kUnknown, "", ""}},
      {"G:\\", {DriveType::kRamDisk, "Ram", ""}},
      {"N:\\", {DriveType::kRemote, "Share", "\\\\Server\\Texts"}},
      {"O:\\", {DriveType::kRemote, "Offline", ""}},  // no connection to name
  };
  const std::vector<MountedVolume> volumes = SelectDrives(system.Facts());
  const std::vector<MountedVolume> expected = {
      {"A:\\", VolumeKind::kRemovable, "", ""},
      {"C:\\", VolumeKind::kFixed, "System", ""},
      {"D:\\", VolumeKind::kCdRom, "", ""},
      {"G:\\", VolumeKind::kRamDisk, "Ram", ""},
      {"N:\\", VolumeKind::kNetwork, "", "\\\\Server\\Texts"},
      {"O:\\", VolumeKind::kNetwork, "Offline", ""},
  };
  ASSERT_EQ(volumes, expected);
  EXPECT_EQ(VolumeName(volumes[0]), "a:");
  EXPECT_EQ(VolumeName(volumes[4]), "n:");
  // No label is read from removable media, for a drive that is not listed, or for a network
  // drive whose connection names it.
  for (const std::string& root : system.labels_read) {
    EXPECT_TRUE(root != "A:\\" && root != "E:\\" && root != "F:\\" && root != "N:\\") << root;
  }
}

TEST(DriveListTest, FoldersLieOnTheirDriveWhateverTheLetterCase) {
  const std::vector<MountedVolume> volumes = {
      {"C:\\", VolumeKind::kFixed, "", ""},
      {"D:\\", VolumeKind::kCdRom, "", ""},
  };
  EXPECT_EQ(VolumeIndexOf(volumes, "C:\\Work\\Texts"), 0);
  EXPECT_EQ(VolumeIndexOf(volumes, "c:\\work"), 0);
  EXPECT_EQ(VolumeIndexOf(volumes, "d:\\"), 1);
  EXPECT_EQ(VolumeIndexOf(volumes, "E:\\x"), -1);
  EXPECT_EQ(VolumeIndexOf(volumes, "\\\\server\\share\\x"), -1);  // no drive letter
  EXPECT_FALSE(PathIsUnder("C:\\Data2", "C:\\Data"));
  EXPECT_TRUE(PathIsUnder("c:\\data\\x", "C:\\Data"));
}

TEST(DriveListTest, ThisSystemListsTheDriveOfItsWindowsFolderAsFixed) {
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::string system_drive{static_cast<char>(windows[0] | 0x20), ':'};
  const std::vector<MountedVolume> volumes = MountedVolumes();
  bool found = false;
  for (const MountedVolume& volume : volumes) {
    if (VolumeName(volume) == system_drive) found = volume.kind == VolumeKind::kFixed;
  }
  EXPECT_TRUE(found) << system_drive;
  for (std::size_t i = 1; i < volumes.size(); ++i) {
    EXPECT_LT(VolumeName(volumes[i - 1]), VolumeName(volumes[i]));
  }
}

}  // namespace
}  // namespace kestrawin
