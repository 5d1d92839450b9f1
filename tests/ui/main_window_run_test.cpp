// Runs started from the window over temporary trees, and what the window does around them: the
// report in Memo1, the Actions group changed at a message pump, Go! unavailable meanwhile, Stop
// and Esc, failures in the error box, closing during a run and a close whose save fails, the
// settings load shown before the window, and the footer link.
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "support/temp_tree.h"
#include "ui/controls.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/program_text.h"
#include "ui/radio_group.h"

using namespace kestrawin;
using kestrawin::testing::TempTree;

namespace {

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

  std::unique_ptr<TForm1> MakeWindow(const std::string& settings_path) {
    WindowOptions options;
    options.density = 120;
    options.settings_path = settings_path;
    options.volumes = {{"/", VolumeKind::kFixed, ""}};
    return std::make_unique<TForm1>(options);
  }

  std::unique_ptr<TForm1> ShowWindowOnTree() {
    auto window = MakeWindow(settings_.filePath("Kestrawin.ini").toStdString());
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
    tree_->Write("Test1.txt", "one Test\nplain\nTest again Test\n");
    tree_->Write("sub/Test2.txt", "no match\n");
    tree_->Write("sub/deeper/tX.txt", "test\n");
    tree_->Write("other.dat", "Test\n");
  }
  void cleanup() { tree_.reset(); }

  void ADisplayOnlyRunAfterTheFirstActivation() {
    // The settings load leaves the Actions group on item 0 without a click: only the first
    // activation brings DisplayOnly in step.
    auto hidden = MakeWindow(settings_.filePath("Kestrawin.ini").toStdString());
    QVERIFY(!hidden->DisplayOnly);
    hidden.reset();

    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QVERIFY(window->DisplayOnly);
    window->Memo1->Lines().Append("typed by the user");
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);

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
    QCOMPARE(tree_->Read("Test1.txt"), std::string("one Test\nplain\nTest again Test\n"));
    QVERIFY(!tree_->Exists("Copy of Test1.txt"));
    QVERIFY(boxes_.isEmpty());
  }

  // The engine's bytes stand in the report as they are, also those that are no character.
  void TheReportHoldsTheEnginesBytes() {
    tree_->Write("Test1.txt", "caf\xe9 Test\xff\n");
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    const TMemoLines& lines = window->Memo1->Lines();
    QCOMPARE(lines.BytesAt(0), tree_->Path("Test1.txt"));
    QCOMPARE(lines.BytesAt(2), std::string_view("     caf\xe9 Test\xff"));
    QCOMPARE(lines.BytesAt(3), std::string_view("     caf\xe9 Replaced\xff"));
  }

  // Item 0 to item 1 at the first folder start: every file is rewritten, with every line in
  // which the text is found (FirstChangeOnly was captured as false), and Go! stays unavailable.
  void TheActionsGroupChangedAtAPump() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    bool go_enabled = true;
    bool stop_shown = false;
    QString status;
    AtTheFirstPump([&] {
      go_enabled = window->GoBtn->isEnabled();
      stop_shown = window->StopBtn->isVisible();
      status = window->StatusLbl->text();
      QTest::mouseClick(window->ActionRGrp->Item(1), Qt::LeftButton);
      window->GoBtnClick();  // a second start is not begun
    });
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);

    QVERIFY(!go_enabled);
    QVERIFY(stop_shown);
    // The status names the count and the folder being walked.
    // (A long path is shortened from the left; the folder's own name always stays.)
    const QString root = ToQString(tree_->Root()).chopped(1);
    QVERIFY2(status.startsWith("0 files  ") && status.endsWith(root.mid(root.lastIndexOf('/'))),
             qPrintable(status));
    QVERIFY(window->GoBtn->isEnabled());
    QVERIFY(window->StopBtn->isHidden());
    QVERIFY(window->StatusLbl->isHidden());
    const QStringList report = ReportOf(*window);
    QCOMPARE(report.filter("Files scanned: ").size(), 1);
    QCOMPARE(Summary(report, 3),
             QStringList({"Files scanned: 3", "Files changed 2", "Lines changed 3"}));
    const std::string rewritten = tree_->Read("Test1.txt");
    QVERIFY(rewritten.find("one Replaced") != std::string::npos);
    QVERIFY(rewritten.find("Replaced again Replaced") != std::string::npos);
    QCOMPARE(tree_->Read("Copy of Test1.txt"), std::string("one Test\nplain\nTest again Test\n"));
    QCOMPARE(tree_->Read("sub/Test2.txt"), std::string("no match\n"));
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

  // A close asked for during a run saves at once; the window stays until the run has ended.
  void ClosingDuringARun() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    window->FindStrEdt->setText("again");
    bool saved_at_once = false;
    bool still_open = false;
    AtTheFirstPump([&] {
      window->close();
      saved_at_once = QFile::exists(settings_.filePath("Kestrawin.ini"));
      still_open = window->isVisible();
    });
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    QVERIFY(saved_at_once);
    QVERIFY(still_open);
    QCOMPARE(Summary(ReportOf(*window), 1), QStringList{"Lines flagged for change 1"});
    QTRY_VERIFY(!window->isVisible());
    QFile file(settings_.filePath("Kestrawin.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Find=again\r\n"));
    QVERIFY(boxes_.isEmpty());
  }

  // A save that fails abandons the close; a second failure in a row closes all the same.
  void ACloseWhoseSaveFails() {
    auto window = MakeWindow("/proc/Kestrawin.ini");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(boxes_.isEmpty());
    QVERIFY(!window->close());
    QCOMPARE(boxes_, QStringList{"Unable to write to /proc/Kestrawin.ini."});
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
        << QByteArray("[Options]\r\nDrive=c\r\nFind=later\r\n") << "I/O error 15.";
    QTest::newRow("a deleted folder")
        << QByteArray("[Options]\r\nDirectory=/no/such/folder\r\nFind=later\r\n")
        << "File not found.";
  }
  void ASettingsLoadFailureIsShownBeforeTheWindow() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, box);
    QFile file(settings_.filePath("Kestrawin.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    bool window_visible = false;
    SetErrorBoxSink([&](const QString&, const QString& text) {
      boxes_ << text;
      for (QWidget* widget : QApplication::topLevelWidgets()) window_visible |= widget->isVisible();
    });
    auto window = MakeWindow(settings_.filePath("Kestrawin.ini").toStdString());
    SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
    QCOMPARE(boxes_, QStringList{box});
    QVERIFY(!window_visible);
    // The load stopped at the failing key.
    QCOMPARE(window->FindStrEdt->text(), QString("Test"));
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
    QVERIFY(boxes_.isEmpty());
  }
};

QTEST_MAIN(MainWindowRunTest)
#include "main_window_run_test.moc"
