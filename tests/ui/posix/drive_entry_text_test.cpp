// The drive selector's entry texts on a system without drive letters: the mount point, then by
// kind its network path or its label.
#include <QTest>

#include "platform/volumes.h"
#include "ui/drive_combo_box.h"

using namespace kestrawin;

class DriveEntryTextTest : public QObject {
  Q_OBJECT

 private slots:
  void TextByKind() {
    const struct {
      MountedVolume volume;
      const char* text;
    } cases[] = {
        {{"/home", VolumeKind::kFixed, "Home Disk", ""}, "/home [home disk]"},
        {{"/boot", VolumeKind::kFixed, "", ""}, "/boot"},  // no label: no empty brackets
        {{"/media/cdrom", VolumeKind::kCdRom, "", ""}, "/media/cdrom"},
        {{"/var/cache", VolumeKind::kRamDisk, "Cache", ""}, "/var/cache [cache]"},
        {{"/media/usb", VolumeKind::kRemovable, "STICK", ""}, "/media/usb"},
        {{"/mnt/NFS", VolumeKind::kNetwork, "Share", "Server:/Export"}, "/mnt/NFS server:/export"},
        {{"/mnt/gone", VolumeKind::kNetwork, "Share", ""}, "/mnt/gone [share]"},
    };
    for (const auto& c : cases) QCOMPARE(TDriveComboBox::EntryText(c.volume), QString(c.text));
  }
};

QTEST_MAIN(DriveEntryTextTest)
#include "drive_entry_text_test.moc"
