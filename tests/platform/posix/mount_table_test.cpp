// Which mounts of a mount table the drive selector lists, in which order, of which kind and with
// which label or network path. Linux only: the table and its file systems are Linux's.
#include "platform/posix/mount_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/volume_printer.h"

namespace kestrawin {
namespace {

// A container's root on overlay, the usual pseudo file systems, and one of each kind of volume.
constexpr char kMountTable[] =
    "overlay / overlay rw,relatime,lowerdir=/l,upperdir=/u 0 0\n"
    "proc /proc proc rw,nosuid 0 0\n"
    "sysfs /sys sysfs ro 0 0\n"
    "devtmpfs /dev devtmpfs rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "devpts /dev/pts devpts rw 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
    "/dev/sda2 /home ext4 rw 0 0\n"
    "/dev/sda1 /boot/efi vfat rw 0 0\n"
    "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
    "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
    "/dev/zram0 /var/cache ext2 rw 0 0\n"
    "Server:/Export /mnt/NFS nfs4 rw 0 0\n"
    "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
    "/dev/sda2 /etc/hosts ext4 rw 0 0\n"
    "/dev/sdc1 /data ext4 rw 0 0\n"
    "/dev/sdc2 /data xfs rw 0 0\n"
    "broken line\n";

VolumeFacts FakeFacts() {
  return {
      [](const std::string& device) { return device == "/dev/sdb1"; },
      [](const std::string& device) -> std::string {
        if (device == "/dev/sda2") return "Home Disk";
        if (device == "/dev/sdb1") return "STICK";
        if (device == "/dev/sdc1") return "Old";
        if (device == "/dev/sdc2") return "New";
        return "";
      },
      [](const std::string& path) { return path != "/etc/hosts"; },
  };
}

TEST(MountTableTest, VolumesOfAMountTable) {
  const std::vector<MountedVolume> volumes =
      SelectVolumes(ParseMountTable(kMountTable), FakeFacts());
  const std::vector<MountedVolume> expected = {
      {"/", VolumeKind::kFixed, "", ""},                     // overlay root: always first, no label
      {"/boot/efi", VolumeKind::kFixed, "", ""},             // no label
      {"/data", VolumeKind::kFixed, "New", ""},              // the later of two mounts on one point
      {"/home", VolumeKind::kFixed, "Home Disk", ""},        // bound over /etc/hosts too: a file
      {"/media/cdrom", VolumeKind::kCdRom, "", ""},          // by its file system and device
      {"/media/usb stick", VolumeKind::kRemovable, "", ""},  // escaped blank undone, no label
      {"/mnt/NFS", VolumeKind::kNetwork, "", "Server:/Export"},
      {"/var/cache", VolumeKind::kRamDisk, "", ""},
  };
  EXPECT_EQ(volumes, expected);
}

TEST(MountTableTest, ThisSystemListsTheRootFirst) {
  const std::vector<MountedVolume> volumes = MountedVolumes();
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes.front().mount_point, "/");
}

TEST(MountTableTest, PathIsUnderAMountPointByWholeComponents) {
  const struct {
    const char* path;
    const char* mount_point;
    bool under;
  } cases[] = {
      {"/x/y", "/", true},           {"/data", "/data", true},  {"/data/x", "/data", true},
      {"/database", "/data", false}, {"/home", "/data", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathIsUnder(c.path, c.mount_point), c.under) << c.path << " " << c.mount_point;
  }
}

TEST(MountTableTest, TheLongestMountPointHoldsAFolder) {
  const std::vector<MountedVolume> volumes = {
      {"/", VolumeKind::kFixed, "", ""},
      {"/data", VolumeKind::kFixed, "", ""},
      {"/data/old", VolumeKind::kFixed, "", ""},
  };
  EXPECT_EQ(VolumeIndexOf(volumes, "/home/x"), 0);
  EXPECT_EQ(VolumeIndexOf(volumes, "/data/new"), 1);
  EXPECT_EQ(VolumeIndexOf(volumes, "/data/old/x"), 2);
  EXPECT_EQ(VolumeIndexOf(volumes, "/database"), 0);
  EXPECT_EQ(VolumeIndexOf({}, "/x"), -1);
}

}  // namespace
}  // namespace kestrawin
