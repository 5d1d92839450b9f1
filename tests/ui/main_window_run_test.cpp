// Runs started from the window over temporary trees, and what the window does around them: the
// report in Memo1, the Actions group changed at a message pump, Go! unavailable meanwhile, Stop
// and Esc, failures in the error box, closing during a run and a close whose save fails, the
// settings load shown before the window, and the footer link.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "support/temp_tree.h"
#include "ui/controls.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/program_text.h"
#include "ui/radio_group.h"
#include "ui/test_window.h"

using namespace kestrawin;
using kestrawin::testing::TempTree;

namespace {

const std::string kTest1 = "one Test\nplain\nTest again Test\n";

// Runs `action` at the first message pump of the run that the next Go! click starts.
void AtTheFirstPump(std::function<void()> action) {
  QTimer::singleShot(0, std::move(action));
}

QStringList ReportOf(const TForm1& window) {
  return window.Memo1->Lines().ToList();
}

QStringList Summary(const QStringList& report, int lines) {
  return report.mid(report.size() - lines);
}

// Whether `block` stands in `report` as consecutive lines.
bool HoldsBlock(const QStringList& report, const QStringList& block) {
  for (qsizetype i = 0; i + block.size() <= report.size(); ++i) {
    if (report.mid(i, block.size()) == block) return true;
  }
  return false;
}

}  // namespace

class MainWindowRunTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempTree> tree_;
  QTemporaryDir settings_;
  QStringList boxes_;

  std::string SettingsPath() const { return settings_.filePath("Kestrawin.ini").toStdString(); }
  bool WriteSettings(const QByteArray& bytes) const {
    QFile file(settings_.filePath("Kestrawin.ini"));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }
  QByteArray ReadSettings() const {
    QFile file(settings_.filePath("Kestrawin.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  std::unique_ptr<TForm1> MakeWindow(const std::string& settings_path) {
    return testing::MakeTestWindow(120, settings_path);
  }

  std::unique_ptr<TForm1> ShowWindowOnTree() {
    auto window = MakeWindow(SettingsPath());
    window->show();
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    window->ApplyDirectory(tree_->Root());
    return window;
  }

  QString PathOf(const std::string& relative) const { return ToQString(tree_->Path(relative)); }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid());
    QApplication::setQuitOnLastWindowClosed(false);
    SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
    SetUrlOpener([](const QUrl&) {});
  }

  void init() {
    boxes_.clear();
    QFile::remove(settings_.filePath("Kestrawin.ini"));
    tree_ = std::make_unique<TempTree>();
    tree_->Write("Test1.txt", kTest1);
    tree_->Write("sub/Test2.txt", "no match\n");
    tree_->Write("sub/deeper/tX.txt", "test\n");
    tree_->Write("other.dat", "Test\n");
  }
  void cleanup() { tree_.reset(); }

  // DisplayOnly follows the Actions group from the start: a window that was built and loaded but
  // never shown or activated runs display-only as well.
  void ADisplayOnlyRunInAWindowNeverActivated() {
    auto window = MakeWindow(settings_.filePath("Kestrawin.ini").toStdString());
    QVERIFY(window->DisplayOnly);
    window->ApplyDirectory(tree_->Root());
    window->Memo1->Lines().Append("typed by the user");
    window->GoBtnClick();

    const QStringList report = ReportOf(*window);
    QVERIFY(!report.contains("typed by the user"));
    QVERIFY(HoldsBlock(
        report, {PathOf("Test1.txt"), "Line # 1", "     one Test", "     one Replaced", "Line # 3",
                 "     Test again Test", "     Replaced again Replaced", ""}));
    QVERIFY(HoldsBlock(
        report, {PathOf("sub/deeper/tX.txt"), "Line # 1", "     test", "     Replaced", ""}));
    QCOMPARE(Summary(report, 3), QStringList({"Files scanned: 3", "Files flagged for change 2",
                                              "Lines flagged for change 3"}));
    QCOMPARE(report.size(), 8 + 5 + 3);
    QCOMPARE(tree_->Read("Test1.txt"), kTest1);
    QVERIFY(!tree_->Exists("Copy of Test1.txt"));
    QVERIFY(boxes_.isEmpty());
  }

  // An Actions group that would hold no item holds "Display only": a run then writes nothing, and
  // the next close saves item 0.
  void AnActionsGroupWithoutAnItemNeverRewrites_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("set_in_code");
    QTest::newRow("stored -5") << QByteArray("ActionIndex=-5") << 0;
    QTest::newRow("stored -1") << QByteArray("ActionIndex=-1") << 0;
    QTest::newRow("stored 7") << QByteArray("ActionIndex=7") << 0;
    QTest::newRow("-1 set in code") << QByteArray("ActionIndex=2") << -1;
  }
  void AnActionsGroupWithoutAnItemNeverRewrites() {
    QFETCH(QByteArray, stored);
    QFETCH(int, set_in_code);
    QVERIFY(WriteSettings("[Options]\r\nDirectory=" + QByteArray::fromStdString(tree_->Root()) +
                          "\r\n" + stored + "\r\n"));
    auto window = MakeWindow(SettingsPath());
    if (set_in_code != 0) {
      QCOMPARE(window->ActionRGrp->ItemIndex(), 2);
      QVERIFY(!window->DisplayOnly);
      window->SetActionIndex(set_in_code);
    }
    window->show();
    QCOMPARE(window->ActionRGrp->ItemIndex(), 0);
    QVERIFY(window->DisplayOnly);
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    QCOMPARE(Summary(ReportOf(*window), 2),
             QStringList({"Files flagged for change 2", "Lines flagged for change 3"}));
    QCOMPARE(tree_->Read("Test1.txt"), kTest1);
    QVERIFY(!tree_->Exists("Copy of Test1.txt"));
    QVERIFY(window->close());
    QVERIFY(ReadSettings().contains("\r\nActionIndex=0\r\n"));
    QVERIFY(boxes_.isEmpty());
  }

  // The engine's bytes stand in the report as they are, also those that are no character.
  void TheReportHoldsTheEnginesBytes() {
    tree_->Write("Test1.txt", "caf\xe9 Test\xff\n");
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    const TMemoLines& lines = window->Memo1->Lines();
    // The file's block, wherever the walk's order puts it.
    qsizetype block = 0;
    while (block < lines.Count() && lines.BytesAt(block) != tree_->Path("Test1.txt")) ++block;
    QVERIFY(block + 3 < lines.Count());
    QCOMPARE(lines.BytesAt(block + 2), std::string_view("     caf\xe9 Test\xff"));
    QCOMPARE(lines.BytesAt(block + 3), std::string_view("     caf\xe9 Replaced\xff"));
  }

  // During a run the choices take no input: a click on the Actions group or a box, typing into an
  // edit, a double click in the folder list, all change nothing, and the run does what Go! took.
  // Stop and the report stay available; afterwards every control takes input again.
  void TheChoicesAreFrozenDuringARun() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    const std::vector<QWidget*> choices = {window->DriveComboBox1, window->DirectoryListBox1,
                                           window->FindStrEdt,     window->ReplaceStrEdt,
                                           window->MaskEdt,        window->RecurseBox,
                                           window->MatchCaseBox,   window->BackupBox,
                                           window->ActionRGrp,     window->LineRGrp,
                                           window->GoBtn};
    QStringList available_during_the_run;
    bool stop_available = false;
    QString status;
    AtTheFirstPump([&] {
      for (QWidget* control : choices) {
        if (control->isEnabled()) available_during_the_run << control->objectName();
      }
      stop_available = window->StopBtn->isVisible() && window->StopBtn->isEnabled();
      status = window->StatusLbl->text();
      QTest::mouseClick(window->ActionRGrp->Item(2), Qt::LeftButton);
      QTest::mouseClick(window->MatchCaseBox, Qt::LeftButton);
      QTest::mouseClick(window->RecurseBox, Qt::LeftButton);
      QTest::keyClicks(window->FindStrEdt, "xyz");
      TDirectoryListBox* list = window->DirectoryListBox1;
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                         list->visualItemRect(list->item(0)).center());
      window->GoBtnClick();  // a second start is not begun
    });
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);

    QCOMPARE(available_during_the_run, QStringList());
    QVERIFY(stop_available);
    QVERIFY(window->Memo1->isEnabled());
    // The status names the count and the folder being walked.
    // (A long path is shortened from the left; the folder's own name always stays.)
    const QString root = ToQString(tree_->Root()).chopped(1);
    const QString name = root.mid(root.lastIndexOf(QLatin1Char(PathDelimiter())) + 1);
    QVERIFY2(status.startsWith("0 files  ") && status.endsWith(name), qPrintable(status));
    QCOMPARE(window->ActionRGrp->ItemIndex(), 0);
    QVERIFY(!window->MatchCaseBox->isChecked());
    QVERIFY(window->RecurseBox->isChecked());
    QCOMPARE(window->FindStrEdt->text(), QString("Test"));
    QCOMPARE(window->Directory(), NormalFolderPath(tree_->Root()));
    const QStringList report = ReportOf(*window);
    QCOMPARE(report.filter("Files scanned: ").size(), 1);
    QCOMPARE(Summary(report, 3), QStringList({"Files scanned: 3", "Files flagged for change 2",
                                              "Lines flagged for change 3"}));
    QCOMPARE(tree_->Read("Test1.txt"), kTest1);
    QVERIFY(!tree_->Exists("Copy of Test1.txt"));
    for (QWidget* control : choices) {
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    }
    QVERIFY(window->StopBtn->isHidden());
    QVERIFY(window->StatusLbl->isHidden());
  }

  // The keyboard around a run: Enter on the focused Go! runs, the focus comes back to Go! at the
  // end, so Space runs again and types nothing into the note; Enter in an edit runs nothing, and
  // an Alt chord types nothing.
  void TheKeyboardAroundARun() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    const QStringList note = window->Memo2->Lines().ToList();
    window->GoBtn->setFocus();
    QTest::keyClick(window->GoBtn, Qt::Key_Return);
    QCOMPARE(Summary(ReportOf(*window), 1), QStringList{"Lines flagged for change 3"});
    QCOMPARE(QApplication::focusWidget(), window->GoBtn);

    window->Memo1->Lines().Clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(Summary(ReportOf(*window), 1), QStringList{"Lines flagged for change 3"});
    QCOMPARE(QApplication::focusWidget(), window->GoBtn);
    QCOMPARE(window->Memo2->Lines().ToList(), note);

    window->Memo1->Lines().Clear();
    window->FindStrEdt->setFocus();
    QTest::keyClick(window->FindStrEdt, Qt::Key_Return);
    QTest::keyClick(window->FindStrEdt, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(ReportOf(*window).isEmpty());
    QTest::keyClick(window->FindStrEdt, Qt::Key_End);
    QTest::keyClick(window->FindStrEdt, Qt::Key_G, Qt::AltModifier);
    QTest::keyClick(window->FindStrEdt, Qt::Key_X);
    QCOMPARE(window->FindStrEdt->text(), QString("Testx"));
  }

  // A run started elsewhere than from Go! gives the focus back where it was.
  void TheFocusComesBackWhereItWas() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QTest::mouseClick(window->MaskEdt, Qt::LeftButton);
    window->GoBtnClick();
    QCOMPARE(Summary(ReportOf(*window), 1), QStringList{"Lines flagged for change 3"});
    QCOMPARE(QApplication::focusWidget(), window->MaskEdt);
  }

  void StoppingARun_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Esc key") << true;
  }
  void StoppingARun() {
    QFETCH(bool, escape);
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    AtTheFirstPump([&] {
      if (escape) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
      } else {
        QTest::mouseClick(window->StopBtn, Qt::LeftButton);
      }
    });
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    QCOMPARE(ReportOf(*window),
             QStringList({"Search interrupted", "Files scanned: 0", "Files flagged for change 0",
                          "Lines flagged for change 0"}));
    // Idle, Esc raises nothing: the next run goes to its end.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    QVERIFY(!ReportOf(*window).contains("Search interrupted"));
    QCOMPARE(Summary(ReportOf(*window), 3).first(), QString("Files scanned: 3"));
  }

  void AFailureEndsTheRunInTheErrorBox() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    window->MaskEdt->setText("[abc");
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    QCOMPARE(boxes_, QStringList{"'[abc' is an invalid mask at (5)"});
    QVERIFY(ReportOf(*window).filter("Files scanned").isEmpty());
    QVERIFY(window->GoBtn->isEnabled());
    QVERIFY(window->StopBtn->isHidden());
  }

  // A close asked for during a run saves at once and says that it waits; the window stays until
  // the run has ended.
  void ClosingDuringARun() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    window->FindStrEdt->setText("again");
    bool saved_at_once = false;
    bool still_open = false;
    QString status;
    AtTheFirstPump([&] {
      window->close();
      saved_at_once = QFile::exists(settings_.filePath("Kestrawin.ini"));
      still_open = window->isVisible();
      status = window->StatusLbl->isVisible() ? window->StatusLbl->text() : QString();
    });
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    QVERIFY(saved_at_once);
    QVERIFY(still_open);
    QCOMPARE(status, QString("Closing when this run ends"));
    QCOMPARE(Summary(ReportOf(*window), 1), QStringList{"Lines flagged for change 1"});
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(ReadSettings().contains("Find=again\r\n"));
    QVERIFY(boxes_.isEmpty());
  }

  // A save that fails (here the settings file's name is a folder's) abandons the close; a second
  // failure in a row closes all the same.
  void ACloseWhoseSaveFails() {
    const std::string path = tree_->Path("Kestrawin.ini");
    std::filesystem::create_directory(path);
    auto window = MakeWindow(path);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(boxes_.isEmpty());
    QVERIFY(!window->close());
    QCOMPARE(boxes_, QStringList{"Unable to write to " + ToQString(path) + "."});
    QVERIFY(window->isVisible());
    QVERIFY(window->close());
    QCOMPARE(boxes_.size(), 2);
    QVERIFY(!window->isVisible());
  }

  void ASettingsLoadFailureIsShownBeforeTheWindow_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("box");
    QTest::newRow("empty drive") << QByteArray("[Options]\r\nDrive=\r\nFind=later\r\n")
                                 << "Range check error.";
    QTest::newRow("a drive letter")
        << QByteArray("[Options]\r\nDrive=q\r\nFind=later\r\n") << "I/O error 15.";
    // (A folder whose parent is there: on Windows a missing parent is another error.)
    QTest::newRow("a deleted folder")
        << "[Options]\r\nDirectory=" +
               QByteArray::fromStdString(testing::ListPath(settings_.filePath("deleted"))) +
               "\r\nFind=later\r\n"
        << "File not found.";
  }
  void ASettingsLoadFailureIsShownBeforeTheWindow() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, box);
    QVERIFY(WriteSettings(settings));
    bool window_visible = false;
    SetErrorBoxSink([&](const QString&, const QString& text) {
      boxes_ << text;
      for (QWidget* widget : QApplication::topLevelWidgets()) window_visible |= widget->isVisible();
    });
    auto window = MakeWindow(SettingsPath());
    SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
    QCOMPARE(boxes_, QStringList{box});
    QVERIFY(!window_visible);
    // The load went on past the failing key.
    QCOMPARE(window->FindStrEdt->text(), QString("later"));
  }

  void TheFooterOpensTheHelpPage() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QList<QUrl> opened;
    SetUrlOpener([&](const QUrl& url) { opened << url; });
    QTest::mouseClick(window->StaticText1, Qt::LeftButton);
    SetUrlOpener([](const QUrl&) {});
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened[0].isLocalFile());
    QCOMPARE(opened[0].toLocalFile(), QCoreApplication::applicationDirPath() + "/help.html");
    QVERIFY(QFileInfo::exists(opened[0].toLocalFile()));
    QVERIFY(boxes_.isEmpty());
  }
};

QTEST_MAIN(MainWindowRunTest)
#include "main_window_run_test.moc"
