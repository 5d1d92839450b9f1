// The volumes that the drive selector lists, as the system reports them when asked. On Windows:
// the drive letters that are present, in letter order, each with its kind and, by kind, its label
// or the network path of its connection. On a system without drive letters: "/" first, then the
// mount points of real file systems (posix/mount_table.h says which).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrawin {

enum class VolumeKind { kRemovable, kFixed, kNetwork, kCdRom, kRamDisk };

struct MountedVolume {
  // The folder at the top of the volume: "/", "/home"; "C:\".
  std::string mount_point;
  VolumeKind kind = VolumeKind::kFixed;
  // The volume's label, possibly empty; never read for a removable volume.
  std::string label;
  // The network path that a network volume is connected to ("server:/export",
  // "\\server\share"); empty for every other kind and when the system gives none.
  std::string network_path = {};

  friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

// The volumes of this system, asked afresh at each call. On Windows no prompt is shown for a
// drive without a medium: its label is empty.
std::vector<MountedVolume> MountedVolumes();

// The name by which the drive selector shows a volume: its mount point ("/home") or, where the
// system has drive letters, the letter in lower case and ":" ("c:").
std::string VolumeName(const MountedVolume& volume);

// The drive letter by which the selector and the settings name a volume: on Windows its letter in
// lower case ('c'); on a system without drive letters '/', the one root, for every volume.
char DriveLetterOf(const MountedVolume& volume);

// The folder that choosing a volume leads to: on Windows its letter and ":" ("d:"), which the
// system resolves to its current folder on that drive (the root, unless it keeps another); on a
// system without drive letters its mount point.
std::string EntryFolderOf(const MountedVolume& volume);

// Whether the folder `path` (a full path, as the folder list holds it) lies on or below
// `mount_point`, component by component ("/database" is not below "/data"); on Windows without
// regard to ASCII letter case ("c:\Work" lies on "C:\").
bool PathIsUnder(std::string_view path, std::string_view mount_point);

// The index of the volume that holds `folder`: the one with the longest mount point that it lies
// under; -1 when none does (a network path without a drive letter, say).
int VolumeIndexOf(const std::vector<MountedVolume>& volumes, std::string_view folder);

}  // namespace kestrawin
