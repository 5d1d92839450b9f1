// What a newcomer meets in the window beyond its layout: text that comes into a single-line edit
// with a line break brings its first line (by every route), and the settings it leads to are
// saved; every control is named to assistive technology by its caption, the report and the note
// are read through Qt's text interfaces, and the help is reached by the keyboard (Tab to the
// footer's link, and F1); a remembered folder that cannot be opened is named in the status line,
// and a run with an empty Look for says why it found nothing.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/controls.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/radio_group.h"
#include "ui/test_window.h"

using namespace kestrawin;

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The names of the controls that label `control` for assistive technology.
QStringList LabelledBy(QObject* control) {
  QStringList names;
  for (const auto& [other, relation] : Accessible(control)->relations(QAccessible::Label)) {
    names << other->text(QAccessible::Name);
  }
  return names;
}

}  // namespace

class MainWindowAccessTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> folder_;
  QStringList boxes_;
  QList<QUrl> opened_;

  QString SettingsPath() const { return folder_->filePath("Kestrawin.ini"); }

  std::unique_ptr<TForm1> Open() {
    auto window = testing::MakeTestWindow(120, SettingsPath().toStdString());
    window->show();
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    return window;
  }

  // One run over a folder of its own holding one changed file.
  void RunOnOneFile(TForm1& window) {
    QVERIFY(WriteBytes(folder_->filePath("T1.txt"), "a test\n"));
    window.ApplyDirectory(folder_->path().toStdString());
    window.GoBtnClick();
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
    SetUrlOpener([this](const QUrl& url) { opened_ << url; });
  }
  void init() {
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kw-XXXXXX");
    QVERIFY(folder_->isValid());
    boxes_.clear();
    opened_.clear();
  }

  void TextWithALineBreakBringsItsFirstLine_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("incoming");
    for (const char* route : {"Ctrl+V", "Shift+Insert", "menu", "drop", "input method"}) {
      QTest::newRow(qPrintable(QString(route) + ", LF")) << route << "x1\nFiles scanned: 9";
      QTest::newRow(qPrintable(QString(route) + ", CR LF")) << route << "x1\r\nsecond";
      QTest::newRow(qPrintable(QString(route) + ", separator")) << route << "x1\u2029second";
      QTest::newRow(qPrintable(QString(route) + ", one line")) << route << "x1";
    }
  }
  // Into the middle of "abcd": "abx1cd", and the close saves all ten keys with it.
  void TextWithALineBreakBringsItsFirstLine() {
    QFETCH(QString, route);
    QFETCH(QString, incoming);
    auto window = Open();
    QVERIFY(window);
    TEdit* edit = window->FindStrEdt;
    edit->setFocus();
    edit->setText("abcd");
    edit->setCursorPosition(2);
    if (route == "Ctrl+V" || route == "Shift+Insert" || route == "menu") {
      QApplication::clipboard()->setText(incoming);
      if (route == "Ctrl+V") {
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      } else if (route == "Shift+Insert") {
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
      } else {
        // The edit's own menu, and its Paste.
        QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                   edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit, &menu_key);
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QAction* paste = menu->findChild<QAction*>("edit-paste");
        QVERIFY(paste != nullptr && paste->isEnabled());
        paste->trigger();
        menu->close();
      }
    } else if (route == "drop") {
      QMimeData dropped;
      dropped.setText(incoming);
      // Between "ab" and "cd", where the drop puts the cursor.
      int x = 0;
      while (x < edit->width() && edit->cursorPositionAt(QPoint(x, edit->height() / 2)) < 2) ++x;
      const QPointF at(x, edit->height() / 2);
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(edit, &enter);
      QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(edit, &drop);
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(incoming);
      QApplication::sendEvent(edit, &commit);
    }
    QCOMPARE(edit->text(), QString("abx1cd"));
    QVERIFY(window->close());
    const QByteArray saved = ReadBytes(SettingsPath());
    QVERIFY2(saved.contains("\r\nFind=abx1cd\r\n") && saved.contains("\r\nLineChgIndex=1\r\n"),
             saved.constData());
    QVERIFY(boxes_.isEmpty());
  }

  void EveryControlIsNamedByItsCaption() {
    auto window = Open();
    QVERIFY(window);
    const std::pair<QWidget*, const char*> named[] = {
        {window->FindStrEdt, "Look for"},
        {window->ReplaceStrEdt, "Replace with"},
        {window->MaskEdt, "File mask"},
        {window->DirectoryListBox1, "Double click to select a folder"},
        {window->Memo1, "Report"},
        {window->Memo2, "Note"},
        {window->RecurseBox, "Include subdirectories"},
        {window->GoBtn, "Go!"},
    };
    for (const auto& [control, name] : named) {
      QCOMPARE(Accessible(control)->text(QAccessible::Name), QString(name));
    }
    // Qt names a drop-down list on Linux by what it shows; its caption labels it.
    QCOMPARE(LabelledBy(window->DriveComboBox1), QStringList{"Select Drive"});
    QCOMPARE(LabelledBy(window->FindStrEdt), QStringList{"Look for"});
    QCOMPARE(window->Label5->buddy(), window->MaskEdt);
  }

  // The report as a screen reader reads it: the run's whole text, with the cursor and a selection
  // that the text interface can move; the note likewise, and both can be edited through it.
  void TheReportAndTheNoteAreReadThroughTheTextInterface() {
    auto window = Open();
    QVERIFY(window);
    RunOnOneFile(*window);
    const QString report = window->Memo1->Lines().ToList().join('\n');
    QVERIFY(report.contains("Line # 1\n     a test\n     a Replaced\n"));
    QAccessibleInterface* memo = Accessible(window->Memo1);
    QCOMPARE(memo->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = memo->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), report.size());
    QCOMPARE(text->text(0, text->characterCount()), report);
    QCOMPARE(memo->text(QAccessible::Value), report);
    const int line = static_cast<int>(report.indexOf("Line # 1"));
    text->setSelection(0, line, line + 8);
    QCOMPARE(text->selectionCount(), 1);
    int start = 0, end = 0;
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(line, line + 8));
    QCOMPARE(text->cursorPosition(), line + 8);
    QCOMPARE(window->Memo1->SelectedBytes(), std::string("Line # 1"));
    int word_start = 0, word_end = 0;
    QCOMPARE(
        text->textAtOffset(line + 1, QAccessible::LineBoundary, &word_start, &word_end).trimmed(),
        QString("Line # 1"));
    QVERIFY(text->characterRect(line).isValid());

    QAccessibleInterface* note = Accessible(window->Memo2);
    const QString shown = window->Memo2->Lines().ToList().join('\n');
    QCOMPARE(note->textInterface()->text(0, note->textInterface()->characterCount()), shown);
    QVERIFY(shown.startsWith("Note:  In general"));
    note->editableTextInterface()->insertText(0, "Read: ");
    QVERIFY(window->Memo2->Lines().At(0).startsWith("Read: Note:  In general"));
    QCOMPARE(note->textInterface()->cursorPosition(), 6);
  }

  // Tab reaches the footer's link after the last choice, and Enter or Space there opens the help,
  // as F1 does from anywhere in the window and a press through assistive technology does.
  void TheHelpIsReachedByTheKeyboard() {
    auto window = Open();
    QVERIFY(window);
    window->LineRGrp->Item(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->StaticText1);
    QTest::keyClick(window->StaticText1, Qt::Key_Return);
    QTest::keyClick(window->StaticText1, Qt::Key_Space);
    window->FindStrEdt->setFocus();
    QTest::keyClick(window->FindStrEdt, Qt::Key_F1);
    QAccessibleInterface* link = Accessible(window->StaticText1);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(opened_.size(), 4);
    for (const QUrl& url : opened_) QVERIFY(url.toLocalFile().endsWith("/help.html"));
    // A click keeps the focus where it was.
    QTest::mouseClick(window->StaticText1, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), window->FindStrEdt);
    QCOMPARE(opened_.size(), 5);
  }

  // The error box's message names no path; the report, empty until the first run, names the
  // folder whole.
  void ARememberedFolderThatCannotBeOpenedIsNamed() {
    const QString gone = folder_->filePath("gone away");
    QVERIFY(WriteBytes(SettingsPath(), "[Options]\r\nDirectory=" + gone.toUtf8() + "\r\n"));
    auto window = Open();
    QVERIFY(window);
    QCOMPARE(boxes_, QStringList{"File not found."});
    QCOMPARE(window->Memo1->Lines().ToList(),
             QStringList{"The remembered folder cannot be opened: " + gone});
    RunOnOneFile(*window);
    QVERIFY(window->Memo1->Lines().At(0).endsWith(QString(QDir::separator()) + "T1.txt"));
  }

  void ARunWithAnEmptyLookForSaysWhy() {
    auto window = Open();
    QVERIFY(window);
    window->FindStrEdt->clear();
    RunOnOneFile(*window);
    QCOMPARE(window->Memo1->Lines().ToList(),
             QStringList(
                 {"Files scanned: 1", "Files flagged for change 0", "Lines flagged for change 0"}));
    QVERIFY(window->StatusLbl->isVisible());
    QCOMPARE(window->StatusLbl->text(), QString("Look for is empty: nothing to find"));
    // In Stop's place, within the layout's report width, clear of Go!.
    const QRect note = window->StatusLbl->geometry();
    QVERIFY(note.right() <= window->Scale()(24 + 1041));
    QVERIFY(note.left() > window->GoBtn->geometry().right());
    window->FindStrEdt->setText("test");
    window->GoBtnClick();
    QVERIFY(window->StatusLbl->isHidden());
  }
};

QTEST_MAIN(MainWindowAccessTest)
#include "main_window_access_test.moc"
