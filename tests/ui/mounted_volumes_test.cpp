// The drive selector's list: which mounts of a mount table become entries, in which order, of
// which kind and with which text.
#include <QTest>

#include "ui/drive_combo_box.h"
#include "ui/mounted_volumes.h"

using namespace kestrawin;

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

}  // namespace

class MountedVolumesTest : public QObject {
  Q_OBJECT

 private slots:
  void EntriesOfAMountTable() {
    const std::vector<MountedVolume> volumes =
        SelectVolumes(ParseMountTable(kMountTable), FakeFacts());
    QStringList texts;
    for (const MountedVolume& volume : volumes) texts << TDriveComboBox::EntryText(volume);
    const QStringList expected{
        "/",                        // overlay root: always listed first, no label
        "/boot/efi",                // fixed, no label: no empty brackets
        "/data [new]",              // the later of two mounts on one point
        "/home [home disk]",        // fixed, label in lower case
        "/media/cdrom",             // CD-ROM without a label
        "/media/usb stick",         // removable: escaped blank undone, no label
        "/mnt/NFS server:/export",  // network: its source in lower case
        "/var/cache",               // RAM disk
    };
    QCOMPARE(texts, expected);
    const VolumeKind kinds[] = {VolumeKind::kFixed,   VolumeKind::kFixed,  VolumeKind::kFixed,
                                VolumeKind::kFixed,   VolumeKind::kCdRom,  VolumeKind::kRemovable,
                                VolumeKind::kNetwork, VolumeKind::kRamDisk};
    for (std::size_t i = 0; i < volumes.size(); ++i) QVERIFY(volumes[i].kind == kinds[i]);
  }

  void ThisSystemListsTheRootFirst() {
    const std::vector<MountedVolume> volumes = MountedVolumes();
    QVERIFY(!volumes.empty());
    QCOMPARE(volumes.front().mount_point, std::string("/"));
  }

  void PathIsUnderAMountPoint_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("under");
    QTest::newRow("root holds all") << "/x/y"
                                    << "/" << true;
    QTest::newRow("the point itself") << "/data"
                                      << "/data" << true;
    QTest::newRow("below it") << "/data/x"
                              << "/data" << true;
    QTest::newRow("a longer name") << "/database"
                                   << "/data" << false;
    QTest::newRow("elsewhere") << "/home"
                               << "/data" << false;
  }
  void PathIsUnderAMountPoint() {
    QFETCH(QString, path);
    QFETCH(QString, mount);
    QFETCH(bool, under);
    QCOMPARE(PathIsUnder(path.toStdString(), mount.toStdString()), under);
  }
};

QTEST_MAIN(MountedVolumesTest)
#include "mounted_volumes_test.moc"
