// The volumes of a system without drive letters, from its mount table: "/" first, then the mount
// points of real file systems, sorted by their bytes. A real file system is one backed
// by a block device ("/dev/..."), other than a read-only squashfs image, or a network file
// system; pseudo and memory file systems (proc, sysfs, devtmpfs, tmpfs, cgroup, devpts, overlay,
// fuse without a device, ...) are left out, and so is a mount point that is no folder (a file
// bound over another file). A mount point listed twice is listed once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.h"

namespace kestrawin {

// One line of a mount table (/proc/self/mounts), with its octal escapes undone.
struct MountEntry {
  std::string source;
  std::string mount_point;
  std::string fs_type;
};

std::vector<MountEntry> ParseMountTable(std::string_view table);

// What the system knows of devices and folders; tests give their own.
struct VolumeFacts {
  std::function<bool(const std::string& device)> is_removable;
  std::function<std::string(const std::string& device)> label_of;
  std::function<bool(const std::string& path)> is_folder;
};

// The volumes of a mount table. A network volume's network path is its mount's source; the
// others take their label from the facts (a removable one none).
std::vector<MountedVolume> SelectVolumes(const std::vector<MountEntry>& mounts,
                                         const VolumeFacts& facts);

// The facts of this system: sysfs for removable devices, /dev/disk/by-label for labels.
VolumeFacts SystemVolumeFacts();

}  // namespace kestrawin
