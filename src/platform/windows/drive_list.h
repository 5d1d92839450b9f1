// The drives of a Windows system as the drive selector lists them: the letters a to z that the
// system reports, in letter order, each of a kind it reports (removable, fixed, network, CD-ROM,
// RAM disk; a drive of any other kind is left out). A removable drive's label is never read (it
// would spin up or prompt for the medium); a network drive carries the network path of its
// connection.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace kestrawin {

// The kinds GetDriveTypeW reports, by the values it gives them.
enum class DriveType {
  kUnknown = 0,
  kNoRootFolder = 1,
  kRemovable,
  kFixed,
  kRemote,
  kCdRom,
  kRamDisk
};

// What the system knows of its drives; tests give their own.
struct DriveFacts {
  // The drives' root folders, as GetLogicalDriveStringsW lists them ("C:\", "D:\", ...).
  std::function<std::vector<std::string>()> roots;
  std::function<DriveType(const std::string& root)> type_of;
  // Empty when the drive has no label or no medium.
  std::function<std::string(const std::string& root)> label_of;
  // The network path a drive ("x:") is connected to; empty when there is none.
  std::function<std::string(const std::string& drive)> connection_of;
};

std::vector<MountedVolume> SelectDrives(const DriveFacts& facts);

// GetLogicalDriveStringsW, GetDriveTypeW, GetVolumeInformationW (with the system's prompt for a
// missing medium turned off) and WNetGetConnectionW.
DriveFacts SystemDriveFacts();

}  // namespace kestrawin
