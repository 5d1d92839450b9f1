// What only Windows has, through the window: folders kept out of the folder list by their hidden
// or system attribute (while a name that starts with "." is listed like any other), and drive
// letters in the settings' Drive key, in either case and with or without ":\" after them.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/test_volumes.h"

using namespace kestrawin;
using namespace kestrawin::testing;

namespace {

QStringList Subfolders(const TDirectoryListBox& list) {
  QStringList names;
  const std::size_t above = FoldersFromTheRoot(list.Directory()).size();
  for (int row = static_cast<int>(above); row < list.count(); ++row) {
    names << list.item(row)->text();
  }
  return names;
}

}  // namespace

class DrivesAndFoldersTest : public QObject {
  Q_OBJECT

  QStringList boxes_;

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
  }
  void init() { boxes_.clear(); }

  void HiddenAndSystemFoldersAreNotListed() {
    QTemporaryDir temp(QDir::tempPath() + "/kw-XXXXXX");
    QVERIFY(temp.isValid());
    const struct {
      const char* name;
      DWORD attributes;
    } folders[] = {
        {"plain", 0},
        {"Hidden", FILE_ATTRIBUTE_HIDDEN},
        {"System", FILE_ATTRIBUTE_SYSTEM},
        {"both", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {".dotted", 0},
        {"ReadOnly", FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& folder : folders) {
      QVERIFY(QDir(temp.path()).mkdir(folder.name));
      if (folder.attributes == 0) continue;
      const std::wstring path = QDir::toNativeSeparators(temp.filePath(folder.name)).toStdWString();
      QVERIFY(SetFileAttributesW(path.c_str(), folder.attributes));
    }
    QWidget window;
    auto* list = new TDirectoryListBox(&window);
    list->SetDirectory(ListPath(temp.path()));
    QCOMPARE(Subfolders(*list), QStringList({".dotted", "plain", "ReadOnly"}));
    QVERIFY(boxes_.isEmpty());
    for (const auto& folder : folders) {
      const std::wstring path = QDir::toNativeSeparators(temp.filePath(folder.name)).toStdWString();
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  // The settings name a drive by its first character, in either case; a drive that the selector
  // shows already moves nothing.
  void ADriveKeyNamesADriveByItsLetter_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("onTheSecondDrive");
    QTest::newRow("T:\\") << QByteArray("Drive=T:\\") << true;
    QTest::newRow("t") << QByteArray("Drive=t") << true;
    QTest::newRow("t:") << QByteArray("Drive=t:") << true;
    QTest::newRow("the test volume's letter in upper case")
        << "Drive=" + QByteArray::fromStdString(TestDriveLetter()).toUpper() << false;
  }
  void ADriveKeyNamesADriveByItsLetter() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, onTheSecondDrive);
    QTemporaryDir temp(QDir::tempPath() + "/kw-XXXXXX");
    QVERIFY(temp.isValid());
    QVERIFY(QDir::setCurrent(temp.path()));
    SecondVolume second("", VolumeKind::kFixed, "second");
    const QString settings = temp.filePath("Kestrawin.ini");
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty Directory keeps the list where the drive took it.
    file.write("[Options]\r\n" + stored + "\r\nDirectory=\r\n");
    file.close();

    WindowOptions options;
    options.density = 120;
    options.settings_path = QDir::toNativeSeparators(settings).toStdString();
    options.volumes = {TestVolume(), second.Volume()};
    TForm1 window(options);
    QCOMPARE(boxes_, QStringList());
    QCOMPARE(window.DriveComboBox1->currentIndex(), onTheSecondDrive ? 1 : 0);
    QCOMPARE(window.Directory(), onTheSecondDrive ? second.EntryFolder() : ListPath(temp.path()));
    QCOMPARE(window.DriveLetter(), onTheSecondDrive ? std::string("t") : TestDriveLetter());

    // A letter held already: the list stays in the folder it shows on that drive.
    window.ApplyDirectory(second.OwnFolder());
    window.ApplyDriveLetter('T');
    QCOMPARE(window.Directory(), second.OwnFolder());
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
  }
};

QTEST_MAIN(DrivesAndFoldersTest)
#include "drives_and_folders_test.moc"
