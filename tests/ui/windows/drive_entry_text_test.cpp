// The drive selector's entry texts on Windows: the drive letter in lower case and ":", then by
// kind the network path of its connection or its label, both in lower case; a removable drive
// shows its letter alone.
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
        {{"C:\\", VolumeKind::kFixed, "System", ""}, "c: [system]"},
        {{"E:\\", VolumeKind::kFixed, "", ""}, "e:"},  // no label: no empty brackets
        {{"D:\\", VolumeKind::kCdRom, "", ""}, "d:"},
        {{"R:\\", VolumeKind::kRamDisk, "RAM Disk", ""}, "r: [ram disk]"},
        {{"A:\\", VolumeKind::kRemovable, "STICK", ""}, "a:"},
        {{"N:\\", VolumeKind::kNetwork, "Share", "\\\\Server\\Export"}, "n: \\\\server\\export"},
        {{"M:\\", VolumeKind::kNetwork, "Share", ""}, "m: [share]"},
    };
    for (const auto& c : cases) QCOMPARE(TDriveComboBox::EntryText(c.volume), QString(c.text));
  }
};

QTEST_MAIN(DriveEntryTextTest)
#include "drive_entry_text_test.moc"
