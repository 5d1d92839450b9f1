// The report pane's own items, as a user meets them: a replace run put back from the context menu
// (and on its keys), with the record of the run kept across a restart of the window and the item
// unavailable, with its reason, once there is nothing to put back; the report saved as shown; a
// line of a block that opens its file or the folder that holds it, and a double click on a path
// line that opens the file.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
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
#include "ui/test_window.h"

using namespace kestrawin;
using kestrawin::testing::TempTree;

namespace {

const std::string kTest1 = "one Test\r\nplain\nTest again Test\n";
const std::string kTest2 = "a Test\xe9\n";

struct MenuItem {
  QString text;
  bool enabled = false;
  QString tip;
};

// The row of the report's viewport where `line` stands.
int YOfLine(TMemo& memo, std::size_t line) {
  for (int y = 0; y < memo.viewport()->height(); ++y) {
    if (memo.LineAt(QPoint(10, y)) == line) return y + 2;
  }
  return -1;
}

// The report's line that holds `text`, or -1.
qsizetype LineHolding(const TMemo& memo, const std::string& text) {
  for (qsizetype i = 0; i < memo.Lines().Count(); ++i) {
    if (memo.Lines().BytesAt(i) == text) return i;
  }
  return -1;
}

// Opens the report's context menu with the mouse on `line`, reads its items, and picks the one
// whose text begins with `pick` (none when `pick` is empty); what the item does runs once the
// menu has gone.
QList<MenuItem> UseReportMenu(TForm1& window, std::size_t line, const QString& pick = {}) {
  QList<MenuItem> items;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* picked = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      items.append({action->text(), action->isEnabled(), action->toolTip()});
      if (!pick.isEmpty() && action->text().startsWith(pick)) picked = action;
    }
    if (picked != nullptr && picked->isEnabled()) {
      menu->setActiveAction(picked);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      menu->close();
    }
  });
  TMemo& memo = *window.Memo1;
  const QPoint at(10, YOfLine(memo, line));
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo.viewport()->mapToGlobal(at));
  QApplication::sendEvent(memo.viewport(), &event);
  // As a window manager does once a popup has gone.
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) qWarning("the window is not active again");
  QTest::qWait(20);
  return items;
}

MenuItem ItemStartingWith(const QList<MenuItem>& items, const QString& start) {
  for (const MenuItem& item : items) {
    if (item.text.startsWith(start)) return item;
  }
  return {"(missing)", false, {}};
}

}  // namespace

class ReportMenuTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempTree> tree_;
  QTemporaryDir settings_;
  QStringList boxes_;
  QList<QUrl> opened_;

  std::string SettingsPath() const { return settings_.filePath("Kestrawin.ini").toStdString(); }

  std::unique_ptr<TForm1> ShowWindowOnTree() {
    auto window = testing::MakeTestWindow(120, SettingsPath());
    window->show();
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    window->ApplyDirectory(tree_->Root());
    return window;
  }

  // A replace run throughout, with backups or not.
  void ReplaceRun(TForm1& window, bool backup) {
    window.SetActionIndex(2);
    window.SetBackup(backup);
    QTest::mouseClick(window.GoBtn, Qt::LeftButton);
  }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid());
    QApplication::setQuitOnLastWindowClosed(false);
    SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
    SetUrlOpener([this](const QUrl& url) { opened_ << url; });
  }

  void init() {
    boxes_.clear();
    opened_.clear();
    QFile::remove(settings_.filePath("Kestrawin.ini"));
    QFile::remove(settings_.filePath("Kestrawin.lastrun"));
    tree_ = std::make_unique<TempTree>();
    tree_->Write("Test1.txt", kTest1);
    tree_->Write("sub/Test2.txt", kTest2);
  }
  void cleanup() { tree_.reset(); }

  // A replace run, the window closed and opened again, then "Put back the last run": every file
  // back byte for byte, every backup name free, and the report says so; once put back, the item
  // says so and is unavailable, and its keys only say why in the status line.
  void APutBackFromTheMenuRestoresTheLastRunAfterARestart() {
    {
      auto window = ShowWindowOnTree();
      QVERIFY(window);
      ReplaceRun(*window, true);
      QCOMPARE(tree_->Read("Test1.txt"),
               std::string("one Replaced\r\nplain\nReplaced again Replaced\n"));
      QVERIFY(tree_->Exists("sub/Copy of Test2.txt"));
      QVERIFY(window->close());
    }
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QCOMPARE(window->Memo1->Lines().Count(), 0);
    const QList<MenuItem> items = UseReportMenu(*window, 0, "Put back the last run");
    const MenuItem put_back = ItemStartingWith(items, "Put back the last run");
    QCOMPARE(put_back.text, QString("Put back the last run"));
    QVERIFY(put_back.enabled);
    QVERIFY(put_back.tip.contains("2 files"));
    QTRY_VERIFY(window->Memo1->Lines().Count() > 0);

    QCOMPARE(tree_->Read("Test1.txt"), kTest1);
    QCOMPARE(tree_->Read("sub/Test2.txt"), kTest2);
    QCOMPARE(tree_->List(), (std::set<std::string>{"Test1.txt", "sub/", "sub/Test2.txt"}));
    const QStringList report = window->Memo1->Lines().ToList();
    QVERIFY(report.contains(ToQString(tree_->Path("Test1.txt"))));
    QCOMPARE(report.count("     Put back as it was before the run"), 2);
    QCOMPARE(report.mid(report.size() - 2),
             QStringList({"Files put back: 2", "Files not put back: 0"}));

    // Only once.
    const MenuItem again = ItemStartingWith(UseReportMenu(*window, 0), "Put back the last run");
    QCOMPARE(again.text, QString("Put back the last run (put back already)"));
    QVERIFY(!again.enabled);
    QCOMPARE(again.tip, QString("The last run was put back already"));
    QTest::keyClick(window->windowHandle(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window->StatusLbl->text(), QString("The last run was put back already"));
    QVERIFY(window->StatusLbl->isVisible());
    QCOMPARE(window->Memo1->Lines().ToList(), report);
    QVERIFY(boxes_.isEmpty());
  }

  // Its keys put back the last run as the item does; a run without backups cannot be put back,
  // and a display-only run leaves the record as it is.
  void ARunWithoutBackupsCannotBePutBack() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    const MenuItem none = ItemStartingWith(UseReportMenu(*window, 0), "Put back the last run");
    QCOMPARE(none.text, QString("Put back the last run (no replace run yet)"));
    QVERIFY(!none.enabled);

    ReplaceRun(*window, true);
    window->SetActionIndex(0);
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    QTest::keyClick(window->windowHandle(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tree_->Read("Test1.txt"), kTest1);
    QVERIFY(!tree_->Exists("Copy of Test1.txt"));

    ReplaceRun(*window, false);
    const std::string changed = tree_->Read("Test1.txt");
    QVERIFY(changed != kTest1);
    const MenuItem item = ItemStartingWith(UseReportMenu(*window, 0), "Put back the last run");
    QCOMPARE(item.text, QString("Put back the last run (that run kept no backups)"));
    QVERIFY(!item.enabled);
    QCOMPARE(item.tip, QString("The last run kept no backups: it cannot be put back"));
    const QStringList report = window->Memo1->Lines().ToList();
    QTest::keyClick(window->windowHandle(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window->StatusLbl->text(),
             QString("The last run kept no backups: it cannot be put back"));
    QCOMPARE(window->Memo1->Lines().ToList(), report);
    QCOMPARE(tree_->Read("Test1.txt"), changed);
    QVERIFY(boxes_.isEmpty());
  }

  // "Save report as…" writes the report as it stands in the pane, each line's bytes followed by
  // CR LF; a file that cannot be written is named in the error box.
  void TheReportSavedEqualsTheReportShown() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    window->Memo1->Lines().Append("typed by the user");
    const TMemoLines& lines = window->Memo1->Lines();
    std::string shown;
    for (qsizetype i = 0; i < lines.Count(); ++i) shown.append(lines.BytesAt(i)).append("\r\n");
    QVERIFY(shown.find("\xe9") != std::string::npos);

    const QString saved = settings_.filePath("report.txt");
    SetSaveAsAsker([&](QWidget*, const QString& suggested) {
      return suggested.endsWith("Kestrawin report.txt") ? saved : QString();
    });
    UseReportMenu(*window, 0, QString::fromUtf8("Save report as\u2026"));
    QTRY_VERIFY(QFile::exists(saved));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), shown);

    const QString nowhere = settings_.filePath("missing/report.txt");
    SetSaveAsAsker([&](QWidget*, const QString&) { return nowhere; });
    UseReportMenu(*window, 0, QString::fromUtf8("Save report as\u2026"));
    QTRY_COMPARE(boxes_,
                 QStringList({"Unable to write to " + QDir::toNativeSeparators(nowhere) + "."}));
    SetSaveAsAsker({});
  }

  // Every line of a file's block offers its file and folder; a summary line offers neither; a
  // double click on a path line opens the file, on another line selects the word.
  void AReportLineOpensItsFileOrTheFolderThatHoldsIt() {
    auto window = ShowWindowOnTree();
    QVERIFY(window);
    QTest::mouseClick(window->GoBtn, Qt::LeftButton);
    TMemo& memo = *window->Memo1;
    const qsizetype path_line = LineHolding(memo, tree_->Path("sub/Test2.txt"));
    QVERIFY(path_line >= 0);
    const QUrl file = QUrl::fromLocalFile(QDir::fromNativeSeparators(PathOfTree("sub/Test2.txt")));
    const QUrl folder = QUrl::fromLocalFile(QDir::fromNativeSeparators(PathOfTree("sub/")));

    const QList<MenuItem> items = UseReportMenu(*window, path_line + 2, "Open file");
    QVERIFY(ItemStartingWith(items, "Open containing folder").enabled);
    QTRY_COMPARE(opened_, QList<QUrl>({file}));
    UseReportMenu(*window, path_line + 1, "Open containing folder");
    QTRY_COMPARE(opened_, QList<QUrl>({file, folder}));

    const std::size_t summary = memo.Lines().Count() - 1;
    const QList<MenuItem> on_summary = UseReportMenu(*window, summary);
    QVERIFY(!ItemStartingWith(on_summary, "Open file").enabled);
    QVERIFY(!ItemStartingWith(on_summary, "Open containing folder").enabled);

    opened_.clear();
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(10, YOfLine(memo, path_line)));
    QCOMPARE(opened_, QList<QUrl>({file}));
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(40, YOfLine(memo, path_line + 2)));
    QCOMPARE(opened_, QList<QUrl>({file}));
    QVERIFY(!memo.SelectedBytes().empty());
    QVERIFY(boxes_.isEmpty());
  }

 private:
  QString PathOfTree(const std::string& relative) const { return ToQString(tree_->Path(relative)); }
};

QTEST_MAIN(ReportMenuTest)
#include "report_menu_test.moc"
