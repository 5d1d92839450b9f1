// The folder list, the drive selector and the folder label working together over a temporary
// tree: what the list shows, what opens a folder and what only highlights it, the label's
// shortening, the selector following the list and moving it, and failures shown in the error box.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/in_out_error.h"
#include "support/temp_tree.h"
#include "ui/controls.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/path_shortening.h"
#include "ui/program_text.h"
#include "ui/test_volumes.h"

using namespace kestrawin;
using namespace kestrawin::testing;
namespace fs = std::filesystem;

namespace {

QStringList Entries(const TDirectoryListBox& list) {
  QStringList texts;
  for (int row = 0; row < list.count(); ++row) texts << list.item(row)->text();
  return texts;
}

// The entries the list shows for the folders from the root down to `folder` (on the test volume).
QStringList Chain(const std::string& folder) {
  const QString root = QString::fromStdString(TestVolumeRoot());
  return QStringList{root} + QString::fromStdString(folder)
                                 .mid(root.size())
                                 .split(QLatin1Char(PathDelimiter()), Qt::SkipEmptyParts);
}

std::string Below(const std::string& folder, const std::string& relative) {
  return folder + PathDelimiter() + SystemRelative(relative);
}

// What the label shows for `folder`: its path, shortened to the list's width.
QString Shown(const std::string& folder, const TLabel& label, const TDirectoryListBox& list) {
  return ShortenedPath(QString::fromStdString(folder), QFontMetrics(label.font()), list.width());
}

int RowOf(const TDirectoryListBox& list, const QString& text) {
  for (int row = 0; row < list.count(); ++row) {
    if (list.item(row)->text() == text) return row;
  }
  return -1;
}

void DoubleClick(TDirectoryListBox& list, int row) {
  const QPoint centre = list.visualItemRect(list.item(row)).center();
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
}

}  // namespace

class FolderControlsTest : public QObject {
  Q_OBJECT

  QTemporaryDir temp_;
  std::string root_;
  std::unique_ptr<SecondVolume> data_;
  QStringList boxes_;
  QWidget* window_ = nullptr;
  TDirectoryListBox* list_ = nullptr;
  TLabel* label_ = nullptr;
  TDriveComboBox* drives_ = nullptr;

 private slots:
  void initTestCase() {
    QVERIFY(temp_.isValid());
    root_ = ListPath(temp_.path());
    for (const char* folder : {"beta", "Alpha", "Gamma/sub", "data/inner"}) {
      fs::create_directories(Below(root_, folder));
    }
    QVERIFY(MakeHiddenFolder(Below(root_, ".hidden")));
    std::ofstream(Below(root_, "file.txt")) << "x";
    // On POSIX the folder data is the second volume; on Windows it is a folder like the others.
    data_ = std::make_unique<SecondVolume>(Below(root_, "data"), VolumeKind::kFixed, "Data");
    fs::create_directories(Below(data_->OwnFolder(), "inner"));
    SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
  }

  void init() {
    boxes_.clear();
    window_ = new QWidget;
    list_ = new TDirectoryListBox(window_);
    list_->setGeometry(0, 0, 290, 191);
    label_ = new TLabel(QString(), window_);
    list_->SetDirLabel(label_);
    drives_ = new TDriveComboBox(window_, {TestVolume(), data_->Volume()});
    drives_->SetDirList(list_);
    window_->show();
    list_->SetDirectory(root_);
  }
  void cleanup() { delete window_; }
  void cleanupTestCase() { data_.reset(); }

  void TheListShowsThePathDownAndTheSubfoldersSorted() {
    QCOMPARE(list_->Directory(), root_);
    const QStringList subfolders{"Alpha", "beta", "data", "Gamma"};
    QCOMPARE(Entries(*list_), Chain(root_) + subfolders);
    QCOMPARE(list_->currentRow(), Chain(root_).size() - 1);
    QCOMPARE(label_->text(), Shown(root_, *label_, *list_));

    list_->SetDirectory(TestVolumeRoot());
    QCOMPARE(list_->item(0)->text(), QString::fromStdString(TestVolumeRoot()));
    QCOMPARE(list_->currentRow(), 0);
  }

  void ASingleClickHighlightsADoubleClickOpens() {
    const int beta = RowOf(*list_, "beta");
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {},
                      list_->visualItemRect(list_->item(beta)).center());
    QCOMPARE(list_->currentRow(), beta);
    QCOMPARE(list_->Directory(), root_);
    QCOMPARE(label_->text(), Shown(root_, *label_, *list_));

    DoubleClick(*list_, beta);
    QCOMPARE(list_->Directory(), Below(root_, "beta"));
    QCOMPARE(Entries(*list_), Chain(Below(root_, "beta")));
    QCOMPARE(label_->text(), Shown(Below(root_, "beta"), *label_, *list_));

    // Enter opens the highlighted entry: here the one above the current folder.
    list_->setCurrentRow(Chain(root_).size() - 1);
    QTest::keyClick(list_, Qt::Key_Return);
    QCOMPARE(list_->Directory(), root_);
    QVERIFY(boxes_.isEmpty());
  }

  void AFolderThatCannotBeEnteredIsShownAndTheListStays() {
    fs::create_directories(Below(root_, "gone"));
    list_->SetDirectory(root_ + PathDelimiter());  // names the current folder: nothing changes
    QCOMPARE(RowOf(*list_, "gone"), -1);
    list_->SetDirectory(Below(root_, "Alpha/.."));  // the same folder again: nothing changes
    QCOMPARE(RowOf(*list_, "gone"), -1);
    list_->SetDirectory(TestVolumeRoot());
    list_->SetDirectory(root_);
    const int gone = RowOf(*list_, "gone");
    QVERIFY(gone >= 0);
    fs::remove(Below(root_, "gone"));
    DoubleClick(*list_, gone);
    QCOMPARE(boxes_, QStringList{"File not found."});
    QCOMPARE(list_->Directory(), root_);

    bool raised = false;
    try {
      list_->SetDirectory(Below(root_, "file.txt"));
    } catch (const EInOutError& failure) {
      raised = failure.ErrorCode() == 3;
    }
    QVERIFY(raised);
    QCOMPARE(list_->Directory(), root_);
  }

  void TheLabelIsShortenedToTheListsWidth() {
    const std::string deep = Below(root_, std::string(40, 'a') + "/" + std::string(30, 'b') + "/c");
    fs::create_directories(deep);
    list_->SetDirectory(deep);
    const QFontMetrics metrics(label_->font());
    const QStringList steps = ShorteningSteps(QString::fromStdString(deep));
    const qsizetype chosen = steps.indexOf(label_->text());
    QVERIFY2(chosen > 0, qPrintable(label_->text()));
    QVERIFY(metrics.horizontalAdvance(steps[chosen]) <= list_->width());
    QVERIFY(metrics.horizontalAdvance(steps[chosen - 1]) > list_->width());
    QVERIFY(label_->text().startsWith(SystemPath(QString("/.../"))));
    QCOMPARE(label_->contentsRect().width(), metrics.horizontalAdvance(label_->text()));
  }

  void TheSelectorAndTheListMoveTogether() {
    QCOMPARE(drives_->currentIndex(), 0);
    QCOMPARE(drives_->itemText(1), ToQString(VolumeName(data_->Volume())) + " [data]");

    // Choosing a volume moves the list to its mount point (on Windows the drive's current
    // folder)...
    drives_->setCurrentIndex(1);
    emit drives_->activated(1);
    QCOMPARE(list_->Directory(), data_->EntryFolder());
    // ...unless the list shows a folder on it already.
    const std::string inner = Below(data_->OwnFolder(), "inner");
    list_->SetDirectory(inner);
    QCOMPARE(drives_->currentIndex(), 1);
    emit drives_->activated(1);
    QCOMPARE(list_->Directory(), inner);

    // The selector follows the list off the volume, and an arrow key is a choice at once.
    list_->SetDirectory(root_);
    QCOMPARE(drives_->currentIndex(), 0);
    QTest::keyClick(drives_, Qt::Key_Down);
    QCOMPARE(drives_->currentIndex(), 1);
    QCOMPARE(list_->Directory(), data_->EntryFolder());
    QTest::keyClick(drives_, Qt::Key_Up);
    QCOMPARE(list_->Directory(), NormalFolderPath(EntryFolderOf(TestVolume())));
    QVERIFY(boxes_.isEmpty());
  }

  void AVolumeThatCannotBeEnteredKeepsTheSelectorsChoice() {
    TDriveComboBox drives(
        window_, {TestVolume(), MissingVolume(Below(root_, "unmounted"), VolumeKind::kCdRom)});
    drives.SetDirList(list_);
    drives.setCurrentIndex(1);
    emit drives.activated(1);
    QCOMPARE(boxes_, QStringList{MissingVolumeMessage()});
    QCOMPARE(drives.currentIndex(), 1);
    QCOMPARE(list_->Directory(), root_);
  }

  void DriveLetters() {
    QCOMPARE(drives_->DriveLetter(), TestDriveLetter());
    drives_->ApplyDriveLetter(TestDriveLetter()[0]);
    QCOMPARE(list_->Directory(), root_);

    QString message;
    try {
      drives_->ApplyDriveLetter('Q');
    } catch (const EInOutError& failure) {
      message = QString::fromStdString(failure.Message());
    }
    QCOMPARE(message, QString("I/O error 15"));
    QCOMPARE(drives_->DriveLetter(), std::string("q"));
    QCOMPARE(list_->Directory(), root_);
    drives_->ApplyDriveLetter('q');  // held already: nothing is raised

    // A volume chosen in the selector brings the letter back to the test volume's.
    emit drives_->activated(0);
    QCOMPARE(drives_->DriveLetter(), TestDriveLetter());
  }
};

QTEST_MAIN(FolderControlsTest)
#include "folder_controls_test.moc"
