// The settings file through the real window: the first start without a file and the file its first
// close creates, stored values read into the controls (and written back by the next close), a key
// that fails with the error box shown before the window while the other keys load, a save that
// keeps every line it does not own, and a close whose save is refused.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "settings/test_files.h"
#include "ui/controls.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/path_shortening.h"
#include "ui/radio_group.h"
#include "ui/test_volumes.h"

using namespace kestrawin;
using namespace kestrawin::testing;

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The folder the process started in: where the folder list stands until a folder is applied.
QString WorkingFolder() {
  return QString::fromStdString(NormalFolderPath("."));
}

// What a control shows, in one text: an edit its text, a box "checked" or "not checked", a group
// its item index.
QString ShownValue(const QWidget* control) {
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* box = qobject_cast<const QCheckBox*>(control)) {
    return box->isChecked() ? "checked" : "not checked";
  }
  if (auto* group = qobject_cast<const TRadioGroup*>(control)) {
    return QString::number(group->ItemIndex());
  }
  return "<no such control>";
}

// The keys after Drive and Directory, each with a value other than the window's initial one.
const QByteArray kLaterKeys =
    "Find=later\r\n"
    "ReplaceWith=later too\r\n"
    "Mask=*.later\r\n"
    "Recurse=0\r\n"
    "MatchCase=1\r\n"
    "Backup=0\r\n"
    "ActionIndex=2\r\n"
    "LineChgIndex=0\r\n";

// The section and the ten keys in their order, the later keys with the window's initial values.
QByteArray TenKeys(const QByteArray& drive, const QString& folder) {
  return "[Options]\r\nDrive=" + drive + "\r\nDirectory=" + folder.toUtf8() +
         "\r\n"
         "Find=Test\r\n"
         "ReplaceWith=Replaced\r\n"
         "Mask=T*.txt\r\n"
         "Recurse=1\r\n"
         "MatchCase=0\r\n"
         "Backup=1\r\n"
         "ActionIndex=0\r\n"
         "LineChgIndex=1\r\n";
}

}  // namespace

class SettingsWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> temp_;
  std::unique_ptr<SecondVolume> program_;
  QStringList boxes_;
  bool window_shown_at_a_box_ = false;

  // The settings file's folder stands in for the program folder (the load takes its defaults from
  // it), on a volume of its own; it is short, so that DirLbl shows it in full.
  QString Folder() const { return QString::fromStdString(program_->OwnFolder()); }
  QString SettingsPath() const { return Folder() + PathDelimiter() + "Kestrawin.ini"; }
  // The letter the selector holds while the list stands on the program folder's volume.
  QByteArray ProgramDrive() const { return QByteArray(1, DriveLetterOf(program_->Volume())); }
  // `text` with its placeholders filled in and its "/" as the system's delimiter: %dir% the
  // program folder, %cwd% the working folder, %drive% the test volume's letter and %pdrive% the
  // program volume's.
  QByteArray WithFolder(QByteArray text) const {
    text.replace("%dir%", Folder().toUtf8())
        .replace("%cwd%", WorkingFolder().toUtf8())
        .replace("%drive%", QByteArray::fromStdString(TestDriveLetter()))
        .replace("%pdrive%", ProgramDrive());
    return text.replace('/', PathDelimiter());
  }

  std::unique_ptr<TForm1> Create() {
    WindowOptions options;
    options.density = 120;
    options.settings_path = SettingsPath().toStdString();
    // The program folder is a volume of its own, so that the selector shows which one the list
    // stands on.
    options.volumes = {TestVolume(), program_->Volume()};
    return std::make_unique<TForm1>(options);
  }

  // The window built, loaded, shown and activated for the first time.
  std::unique_ptr<TForm1> Open() {
    auto window = Create();
    window->show();
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    return window;
  }

  bool WriteSettings(const QByteArray& bytes) const { return WriteBytes(SettingsPath(), bytes); }

  // Closes the window, whose save must succeed, and gives the settings file.
  QByteArray CloseAndRead(TForm1& window) {
    if (!window.close()) return "<the close was abandoned>";
    return ReadBytes(SettingsPath());
  }

 private slots:
  void initTestCase() {
    // The window starts in the working folder: one on the test volume, as on a user's machine.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QApplication::setQuitOnLastWindowClosed(false);
    SetErrorBoxSink([this](const QString&, const QString& text) {
      boxes_ << text;
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        window_shown_at_a_box_ |= widget->isVisible();
      }
    });
  }

  void init() {
    temp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kw-XXXXXX");
    QVERIFY(temp_->isValid());
    program_ =
        std::make_unique<SecondVolume>(ListPath(temp_->path()), VolumeKind::kFixed, "program");
    boxes_.clear();
    window_shown_at_a_box_ = false;
  }
  void cleanup() {
    SetWritesRefused(SettingsPath().toStdString(), false);
    program_.reset();
    temp_.reset();
  }

  void TheFirstStartWithoutASettingsFile() {
    auto window = Open();
    QVERIFY(window);
    QCOMPARE(window->FindStrEdt->text(), QString("Test"));
    QCOMPARE(window->ReplaceStrEdt->text(), QString("Replaced"));
    QCOMPARE(window->MaskEdt->text(), QString("T*.txt"));
    QVERIFY(window->RecurseBox->isChecked());
    QVERIFY(!window->MatchCaseBox->isChecked());
    QVERIFY(window->BackupBox->isChecked());
    QCOMPARE(window->ActionRGrp->ItemIndex(), 0);
    QCOMPARE(window->LineRGrp->ItemIndex(), 1);
    QVERIFY(window->DisplayOnly);
    QCOMPARE(QString::fromStdString(window->Directory()), Folder());
    QCOMPARE(window->DirLbl->text(), Folder());
    QCOMPARE(window->DriveComboBox1->currentIndex(), 1);
    QVERIFY2(!QFile::exists(SettingsPath()), "the load created the settings file");

    QCOMPARE(CloseAndRead(*window), TenKeys(ProgramDrive(), Folder()));
    QVERIFY(!window->isVisible());
    QVERIFY(boxes_.isEmpty());
  }

  // One stored value: what the control shows once the window is open, and the line the next close
  // writes for the key.
  void AStoredValue_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("saved");
    const QString checked = "checked";
    const QString clear = "not checked";
    // A yes/no value is an integer; anything else leaves the box as it was built.
    QTest::newRow("Recurse=True") << QByteArray("Recurse=True") << "RecurseBox" << checked
                                  << QByteArray("Recurse=1");
    QTest::newRow("Recurse=2") << QByteArray("Recurse=2") << "RecurseBox" << checked
                               << QByteArray("Recurse=1");
    QTest::newRow("Recurse=0") << QByteArray("Recurse=0") << "RecurseBox" << clear
                               << QByteArray("Recurse=0");
    QTest::newRow("Recurse=") << QByteArray("Recurse=") << "RecurseBox" << checked
                              << QByteArray("Recurse=1");
    QTest::newRow("MatchCase=True")
        << QByteArray("MatchCase=True") << "MatchCaseBox" << clear << QByteArray("MatchCase=0");
    QTest::newRow("MatchCase=") << QByteArray("MatchCase=") << "MatchCaseBox" << clear
                                << QByteArray("MatchCase=0");
    QTest::newRow("MatchCase=-1") << QByteArray("MatchCase=-1") << "MatchCaseBox" << checked
                                  << QByteArray("MatchCase=1");
    QTest::newRow("Backup=0x0") << QByteArray("Backup=0x0") << "BackupBox" << clear
                                << QByteArray("Backup=0");
    // An action index that names no item is display only; a line index is brought into range; a
    // value that is no integer changes nothing.
    QTest::newRow("ActionIndex=7") << QByteArray("ActionIndex=7") << "ActionRGrp"
                                   << "0" << QByteArray("ActionIndex=0");
    QTest::newRow("ActionIndex=-5") << QByteArray("ActionIndex=-5") << "ActionRGrp"
                                    << "0" << QByteArray("ActionIndex=0");
    QTest::newRow("ActionIndex=2") << QByteArray("ActionIndex=2") << "ActionRGrp"
                                   << "2" << QByteArray("ActionIndex=2");
    QTest::newRow("ActionIndex=0x1") << QByteArray("ActionIndex=0x1") << "ActionRGrp"
                                     << "1" << QByteArray("ActionIndex=1");
    QTest::newRow("ActionIndex=$1") << QByteArray("ActionIndex=$1") << "ActionRGrp"
                                    << "1" << QByteArray("ActionIndex=1");
    QTest::newRow("ActionIndex=1x") << QByteArray("ActionIndex=1x") << "ActionRGrp"
                                    << "0" << QByteArray("ActionIndex=0");
    QTest::newRow("LineChgIndex=0") << QByteArray("LineChgIndex=0") << "LineRGrp"
                                    << "0" << QByteArray("LineChgIndex=0");
    QTest::newRow("LineChgIndex=-1") << QByteArray("LineChgIndex=-1") << "LineRGrp"
                                     << "-1" << QByteArray("LineChgIndex=-1");
    QTest::newRow("LineChgIndex=5") << QByteArray("LineChgIndex=5") << "LineRGrp"
                                    << "1" << QByteArray("LineChgIndex=1");
    // Texts read back exactly, blanks and quotes included, up to 2047 characters.
    QTest::newRow("Find with blanks") << QByteArray("Find= Test ") << "FindStrEdt"
                                      << " Test " << QByteArray("Find= Test ");
    QTest::newRow("ReplaceWith in quotes") << QByteArray("ReplaceWith=\"q\"") << "ReplaceStrEdt"
                                           << "\"q\"" << QByteArray("ReplaceWith=\"q\"");
    QTest::newRow("Mask= is the empty text") << QByteArray("Mask=") << "MaskEdt"
                                             << "" << QByteArray("Mask=");
    QTest::newRow("Find of 3000 characters")
        << "Find=" + QByteArray(2047, 'a') + QByteArray(953, 'b') << "FindStrEdt"
        << QString(2047, 'a') << "Find=" + QByteArray(2047, 'a');
  }
  void AStoredValue() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    QFETCH(QByteArray, saved);
    QVERIFY(WriteSettings("[Options]\r\n" + stored + "\r\n"));

    auto window = Open();
    QVERIFY(window);
    QCOMPARE(boxes_, QStringList());
    QCOMPARE(ShownValue(window->findChild<QWidget*>(control)), shown);
    // After the first activation DisplayOnly follows the Actions group, whatever the load did.
    QCOMPARE(window->DisplayOnly, window->ActionRGrp->ItemIndex() == 0);

    const QByteArray file = CloseAndRead(*window);
    QVERIFY2(file.contains("\r\n" + saved + "\r\n"), file.constData());
  }

  // The setter the load uses on the Actions group runs ActionRGrpClick for another item; -1
  // selects display only, with its click.
  void TheLoadsSetterClicksTheActionsGroup() {
    auto window = Open();
    QVERIFY(window);
    QVERIFY(window->DisplayOnly);
    window->SetActionIndex(1);
    QVERIFY(!window->DisplayOnly);
    window->SetActionIndex(0);
    QVERIFY(window->DisplayOnly);
    window->SetActionIndex(2);
    window->SetActionIndex(-1);
    QVERIFY(window->DisplayOnly);
    QCOMPARE(window->ActionRGrp->ItemIndex(), 0);
  }

  // A text passes through the edit and back to the file byte for byte, whatever the code page
  // makes of its bytes, and a value cut at 2047 bytes keeps those 2047 even inside a character.
  void ATextKeepsItsBytes_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("UTF-8 letters")
        << QByteArray("caf\xC3\xA9 \xE2\x82\xAC") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC");
    QTest::newRow("Latin-1 letters")
        << QByteArray("\xE9t\xE9 \xFF") << QByteArray("\xE9t\xE9 \xFF");
    QTest::newRow("a tab and a control character")
        << QByteArray("a\tb\x01") << QByteArray("a\tb\x01");
    QTest::newRow("cut inside a character")
        << QByteArray(2046, 'a') + "\xC3\xA9" << QByteArray(2046, 'a') + "\xC3";
  }
  void ATextKeepsItsBytes() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, saved);
    QVERIFY(WriteSettings("[Options]\r\nFind=" + value + "\r\n"));
    auto window = Open();
    QVERIFY(window);
    QCOMPARE(QByteArray::fromStdString(window->FindText()), saved);
    const QByteArray file = CloseAndRead(*window);
    QVERIFY2(file.contains("\r\nFind=" + saved + "\r\n"), file.toPercentEncoding(" =\r\n").data());
  }

  // Directory: an empty value leaves the list where it stands; a folder with or without its
  // trailing delimiter is the same folder; the later keys load.
  void AStoredFolder_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<int>("volume");
    // (The Drive key keeps the list on its drive: without it, on Windows, the list would move to
    // the program folder's drive first.)
    QTest::newRow("Directory=") << QByteArray("Drive=%drive%\r\nDirectory=") << QByteArray("%cwd%")
                                << 0;
    QTest::newRow("without a trailing /")
        << QByteArray("Directory=%dir%/sub") << QByteArray("%dir%/sub") << 1;
    QTest::newRow("with a trailing /")
        << QByteArray("Directory=%dir%/sub/") << QByteArray("%dir%/sub") << 1;
    QTest::newRow("the folder shown already")
        << QByteArray("Drive=%drive%\r\nDirectory=%cwd%/") << QByteArray("%cwd%") << 0;
  }
  void AStoredFolder() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, folder);
    QFETCH(int, volume);
    folder = WithFolder(folder);
    QVERIFY(QDir(Folder()).mkdir("sub"));
    QVERIFY(WriteSettings("[Options]\r\n" + WithFolder(stored) + "\r\nFind=later\r\n"));

    auto window = Open();
    QVERIFY(window);
    QCOMPARE(boxes_, QStringList());
    QCOMPARE(QByteArray::fromStdString(window->Directory()), folder);
    QCOMPARE(window->DirLbl->text(),
             ShortenedPath(QString::fromUtf8(folder), QFontMetrics(window->DirLbl->font()),
                           window->DirectoryListBox1->width()));
    QCOMPARE(window->DriveComboBox1->currentIndex(), volume);
    QCOMPARE(window->FindStrEdt->text(), QString("later"));
    QVERIFY(CloseAndRead(*window).contains("\r\nDirectory=" + folder + "\r\n"));
  }

  // A failing Drive or Directory: the box comes before the window, the failing key leaves its
  // control as it was, and every other key loads. The next close writes back what the controls
  // hold, the stored later keys included.
  void AKeyThatFails_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("savedDrive");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("Drive=") << QByteArray("Drive=\r\nDirectory=%dir%/sub") << "Range check error."
                            << QByteArray("%pdrive%") << QByteArray("%dir%/sub");
    // The letter is held while the Directory that follows is applied; the list's move then
    // selects its volume, whose letter the next close writes.
    QTest::newRow("Drive=q") << QByteArray("Drive=q\r\nDirectory=%dir%/sub") << "I/O error 15."
                             << QByteArray("%pdrive%") << QByteArray("%dir%/sub");
    // Without a Directory key the list goes to the program folder all the same.
    QTest::newRow("Drive=Q:\\ alone") << QByteArray("Drive=Q:\\") << "I/O error 15."
                                      << QByteArray("%pdrive%") << QByteArray("%dir%");
    // A Directory naming the folder shown already moves nothing: the letter stays held, and is
    // written again, so the next start fails the same way.
    QTest::newRow("Drive=q on the folder shown")
        << QByteArray("Drive=q\r\nDirectory=%cwd%") << "I/O error 15." << QByteArray("q")
        << QByteArray("%cwd%");
    QTest::newRow("a deleted Directory")
        << QByteArray("Drive=%drive%\r\nDirectory=%dir%/deleted") << "File not found."
        << QByteArray("%drive%") << QByteArray("%cwd%");
  }
  void AKeyThatFails() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, box);
    QFETCH(QByteArray, savedDrive);
    QFETCH(QByteArray, folder);
    folder = WithFolder(folder);
    savedDrive = WithFolder(savedDrive);
    QVERIFY(QDir(Folder()).mkdir("sub"));
    QVERIFY(QDir(Folder()).mkdir("deleted"));
    QVERIFY(QDir(Folder()).rmdir("deleted"));
    QVERIFY(WriteSettings("[Options]\r\n" + WithFolder(stored) + "\r\n" + kLaterKeys));

    auto window = Open();
    QVERIFY(window);
    QCOMPARE(boxes_, QStringList{box});
    QVERIFY2(!window_shown_at_a_box_, "the window was shown before the error box");
    QCOMPARE(QByteArray::fromStdString(window->Directory()), folder);
    QCOMPARE(QByteArray::fromStdString(window->DriveLetter()), savedDrive);
    QCOMPARE(window->FindStrEdt->text(), QString("later"));
    QCOMPARE(window->ReplaceStrEdt->text(), QString("later too"));
    QCOMPARE(window->MaskEdt->text(), QString("*.later"));
    QVERIFY(!window->RecurseBox->isChecked());
    QVERIFY(window->MatchCaseBox->isChecked());
    QVERIFY(!window->BackupBox->isChecked());
    QCOMPARE(window->ActionRGrp->ItemIndex(), 2);
    QVERIFY(!window->DisplayOnly);
    QCOMPARE(window->LineRGrp->ItemIndex(), 0);

    const QByteArray saved = CloseAndRead(*window);
    for (const QByteArray& line : {"Drive=" + savedDrive, "Directory=" + folder, kLaterKeys}) {
      QVERIFY2(saved.contains("\r\n" + line), saved.constData());
    }
    const bool fails_again = savedDrive == "q";
    boxes_.clear();
    window = Create();
    QCOMPARE(boxes_, fails_again ? QStringList{box} : QStringList());
  }

  // After a stored letter that failed, a volume picked in the selector is what the next close
  // writes.
  void AVolumePickedAfterAFailedLetter() {
    QVERIFY(WriteSettings(WithFolder("[Options]\r\nDrive=q\r\nDirectory=%cwd%\r\n")));
    auto window = Open();
    QVERIFY(window);
    QCOMPARE(boxes_, QStringList{"I/O error 15."});
    QCOMPARE(window->DriveComboBox1->currentIndex(), 0);
    window->DriveComboBox1->setFocus();
    QTest::keyClick(window->DriveComboBox1, Qt::Key_Down);
    QCOMPARE(window->DriveComboBox1->currentIndex(), 1);
    const QString entered = QString::fromStdString(program_->EntryFolder());
    QCOMPARE(QString::fromStdString(window->Directory()), entered);
    QCOMPARE(CloseAndRead(*window), TenKeys(ProgramDrive(), entered));
    QCOMPARE(boxes_.size(), 1);
  }

  // A save changes the lines of the ten keys where they stand and no other line; a missing key
  // follows the section's last key.
  void ASaveKeepsWhatItDoesNotOwn() {
    const QByteArray kept_before =
        "; settings of my own\r\n"
        "[Other]\r\n"
        "Find=elsewhere\r\n"
        "\r\n"
        "[Options]\r\n"
        "Mask=*.c\r\n"
        "; Find=commented out\r\n";
    const QByteArray kept_after =
        "\r\n"
        "[Later]\r\n"
        "Recurse=0\r\n";
    QVERIFY(WriteSettings(kept_before +
                          "Find=old\r\n"
                          "Extra=keep me\r\n"
                          "Drive=" +
                          ProgramDrive() +
                          "\r\n"
                          "Directory=" +
                          Folder().toUtf8() + "\r\nRecurse=1\r\n" + kept_after));
    auto window = Open();
    QVERIFY(window);
    QCOMPARE(window->FindStrEdt->text(), QString("old"));
    QCOMPARE(window->MaskEdt->text(), QString("*.c"));
    QVERIFY(window->RecurseBox->isChecked());
    window->FindStrEdt->setText("new");
    window->RecurseBox->setChecked(false);

    QCOMPARE(CloseAndRead(*window), kept_before +
                                        "Find=new\r\n"
                                        "Extra=keep me\r\n"
                                        "Drive=" +
                                        ProgramDrive() +
                                        "\r\n"
                                        "Directory=" +
                                        Folder().toUtf8() +
                                        "\r\n"
                                        "Recurse=0\r\n"
                                        "ReplaceWith=Replaced\r\n"
                                        "MatchCase=0\r\n"
                                        "Backup=1\r\n"
                                        "ActionIndex=0\r\n"
                                        "LineChgIndex=1\r\n" +
                                        kept_after);
    QVERIFY(boxes_.isEmpty());
  }

  // A settings file that refuses writes: the first close is abandoned with the message and the
  // window stays; a second refusal in a row closes all the same. The file is never touched.
  void AReadOnlySettingsFile() {
    const QByteArray old_file = TenKeys(ProgramDrive(), Folder());
    QVERIFY(WriteSettings(old_file));
    auto window = Open();
    QVERIFY(window);
    window->FindStrEdt->setText("changed");
    const std::string path = SettingsPath().toStdString();
    if (!SetWritesRefused(path, true)) {
      QSKIP("this user or file system cannot make a file refuse writes: no read-only file");
    }

    const QString message = "Unable to write to " + SettingsPath() + ".";
    QVERIFY(!window->close());
    QCOMPARE(boxes_, QStringList{message});
    QVERIFY(window->isVisible());
    QVERIFY(window->close());
    QCOMPARE(boxes_, QStringList({message, message}));
    QVERIFY(!window->isVisible());

    SetWritesRefused(path, false);
    QCOMPARE(ReadBytes(SettingsPath()), old_file);
  }
};

QTEST_MAIN(SettingsWindowTest)
#include "settings_window_test.moc"
