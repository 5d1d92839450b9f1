// The main window as it opens: every control's name, kind, caption, place and size at 120 pixels
// per inch, the fonts, the tab order, the scaling to another density, and the resizing rule.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "ui/controls.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/radio_group.h"
#include "ui/test_window.h"

using namespace kestrawin;

namespace {

struct Expected {
  const char* name;
  const char* kind;
  const char* text;              // caption, text, or the lines of a memo joined by "\n"
  int left, top, width, height;  // width and height 0: the size of the text
  int tab;                       // -1: never takes the focus
};

// At 120 pixels per inch, before the window is shown: a client area of 1084 x 715.
const Expected kInitialWindow[] = {
    // The footer's link is reached by Tab last: the keyboard's way to the help.
    {"StaticText1", "TStaticText", "Kestrawin \u2014 find and replace in files \u00b7 Help", 0, 692,
     1084, 23, 13},
    {"Panel1", "TPanel", "", 0, 0, 1084, 692, -1},
    {"Label2", "TLabel", "Select Drive", 27, 27, 0, 0, -1},
    {"Label3", "TLabel", "Double click to select a folder", 18, 92, 0, 0, -1},
    {"DriveComboBox1", "TDriveComboBox", nullptr, 27, 51, 280, 23, 0},
    {"Memo1", "TMemo", "", 24, 400, 1041, 284, 1},
    {"DirectoryListBox1", "TDirectoryListBox", "", 23, 114, 290, 191, 2},
    {"Label1", "TLabel", "Look for", 352, 32, 0, 0, -1},
    {"FindStrEdt", "TEdit", "Test", 424, 28, 121, 27, 3},
    {"Label4", "TLabel", "Replace with", 352, 72, 0, 0, -1},
    {"ReplaceStrEdt", "TEdit", "Replaced", 456, 68, 121, 27, 4},
    // 17 high in the layout: grown into the free space around them to hold a line of their font.
    {"RecurseBox", "TCheckBox", "Include subdirectories", 352, 143, 241, 19, 5},
    {"MatchCaseBox", "TCheckBox", "Match case", 352, 175, 145, 19, 6},
    {"ActionRGrp", "TRadioGroup", "Actions", 632, 8, 401, 97, 7},
    {"Label5", "TLabel", "File mask", 352, 104, 0, 0, -1},
    {"MaskEdt", "TEdit", "T*.txt", 432, 104, 121, 27, 8},
    {"GoBtn", "TButton", "Go!", 584, 352, 75, 25, 9},
    {"Label6", "TLabel", "Selected initial directory:", 24, 320, 0, 0, -1},
    {"DirLbl", "TLabel", nullptr, 24, 344, 0, 0, -1},
    {"Memo2", "TMemo",
     "Note:  In general, changes are not reversible.  Please check the \"Backup \n"
     "files\" box or make other full backup of target folders  before using a \n"
     "\"Replace...\" option.",
     352, 264, 713, 81, 10},
    {"BackupBox", "TCheckBox", "Backup files before changing with \"Copy of\"\" prefix", 352, 208,
     257, 49, 11},
    {"LineRGrp", "TRadioGroup", "On each line", 632, 120, 401, 81, 12},
};

QString ShownText(QWidget* widget) {
  if (auto* memo = qobject_cast<TMemo*>(widget)) return memo->Lines().ToList().join('\n');
  if (auto* group = qobject_cast<TRadioGroup*>(widget)) return group->title();
  if (auto* box = qobject_cast<QAbstractButton*>(widget)) return box->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  return {};
}

QStringList Items(const TRadioGroup* group) {
  QStringList items;
  for (int i = 0; i < group->ItemCount(); ++i) items << group->Item(i)->text();
  return items;
}

}  // namespace

class MainWindowLayoutTest : public QObject {
  Q_OBJECT

  // A short folder, so that the folder label shows its path in full.
  QTemporaryDir temp_{QDir::tempPath() + "/kw-XXXXXX"};

  std::unique_ptr<TForm1> MakeWindow(double density) {
    return testing::MakeTestWindow(density, temp_.filePath("Kestrawin.ini").toStdString());
  }

 private slots:
  void initTestCase() { testing::FailAtAnyErrorBox(); }

  void TheInitialWindow() {
    auto window = MakeWindow(120);
    QCOMPARE(window->windowTitle(),
             QString("Kestrawin V2.0 (Now handles Uniciode text string correctly)"));
    QCOMPARE(window->size(), QSize(1084, 715));
    QCOMPARE(window->Scale().line_height(), 16);
    // The test volume by its name alone ("/", "c:"): it has no label.
    QCOMPARE(window->DriveComboBox1->currentText(),
             QString::fromStdString(VolumeName(testing::TestVolume())));
    for (const Expected& row : kInitialWindow) {
      auto* widget = window->findChild<QWidget*>(row.name);
      QVERIFY2(widget != nullptr, row.name);
      QCOMPARE(QString(widget->metaObject()->className()), "kestrawin::" + QString(row.kind));
      if (row.text != nullptr) QCOMPARE(ShownText(widget), QString::fromUtf8(row.text));
      if (row.width == 0) {
        // A label: its text starts at the place, and the label is as large as the text: as wide as
        // it advances, at least a line high.
        const QMargins margins = widget->contentsMargins();
        QCOMPARE(widget->pos() + QPoint(margins.left(), 0), QPoint(row.left, row.top));
        const QFontMetrics metrics(widget->font());
        QCOMPARE(widget->contentsRect().width(), metrics.horizontalAdvance(ShownText(widget)));
        QVERIFY(widget->contentsRect().height() >= metrics.height());
      } else {
        QCOMPARE(widget->pos(), QPoint(row.left, row.top));
        QCOMPARE(widget->size(), QSize(row.width, row.height));
      }
      // A radio group takes the focus through its selected item.
      auto* group = qobject_cast<TRadioGroup*>(widget);
      const QWidget* focusable = group ? group->Item(group->ItemIndex()) : widget;
      QCOMPARE((focusable->focusPolicy() & Qt::TabFocus) != 0, row.tab >= 0);
    }
    // Without a settings file the folder list starts in the settings file's folder.
    QCOMPARE(window->Directory(), NormalFolderPath(temp_.path().toStdString()));
    QCOMPARE(window->DirLbl->text(), QString::fromStdString(window->Directory()));

    QCOMPARE(Items(window->ActionRGrp),
             QStringList({"Display only - do not  replace", "Replace first occurrence in file",
                          "Replace all occurrences in file"}));
    QCOMPARE(Items(window->LineRGrp),
             QStringList({"Check/change  1st occerrence", "Check/change all occurrences  "}));
    QCOMPARE(window->ActionRGrp->ItemIndex(), 0);
    QCOMPARE(window->LineRGrp->ItemIndex(), 1);
    QVERIFY(window->RecurseBox->isChecked());
    QVERIFY(!window->MatchCaseBox->isChecked());
    QVERIFY(window->BackupBox->isChecked());
    QVERIFY(window->StopBtn->isHidden());
    QVERIFY(window->StatusLbl->isHidden());
    QCOMPARE(window->Memo1->WrappingMode(), TMemo::Wrapping::kNone);
    QCOMPARE(window->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(window->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(window->Memo2->WrappingMode(), TMemo::Wrapping::kAtWidth);
    QCOMPARE(window->Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(window->DirectoryListBox1->EntryHeight(), 19);
    QCOMPARE(window->StaticText1->alignment(), Qt::AlignCenter);
    QCOMPARE(window->StaticText1->cursor().shape(), Qt::PointingHandCursor);
  }

  void Fonts() {
    auto window = MakeWindow(120);
    struct Row {
      QWidget* widget;
      int pixels;
      bool bold, italic, underline;
      QColor colour;
    };
    const QColor text = window->palette().color(QPalette::WindowText);
    const Row rows[] = {
        {window->Label2, 17, true, true, false, text},
        {window->FindStrEdt, 17, true, true, false, text},
        {window->RecurseBox, 17, true, true, false, text},
        {window->ActionRGrp, 17, true, true, false, text},
        {window->DirectoryListBox1, 17, true, true, false, text},
        {window->DirLbl, 17, true, true, false, QColor(0x80, 0, 0)},
        {window->DriveComboBox1, 15, false, false, false, text},
        {window->Memo1, 13, false, false, false, text},
        {window->Memo2, 20, true, false, false, text},
        {window->GoBtn, 20, true, true, false, text},
        {window->StaticText1, 17, true, false, true, QColor(0, 0, 255)},
    };
    for (const Row& row : rows) {
      const QFont font = row.widget->font();
      const QString name = row.widget->objectName();
      QVERIFY2(font.family() == FamilyOf(FontFace::kArial) ||
                   (name == "Memo1" && font.family() == FamilyOf(FontFace::kMsSansSerif)),
               qPrintable(name));
      QCOMPARE(font.pixelSize(), row.pixels);
      QCOMPARE(font.bold(), row.bold);
      QCOMPARE(font.italic(), row.italic);
      QCOMPARE(font.underline(), row.underline);
      QCOMPARE(row.widget->palette().color(QPalette::WindowText), row.colour);
    }
    QCOMPARE(window->font().pixelSize(), 14);
  }

  // Focus starts in the drive selector on the first activation and Tab visits the controls in
  // the table's order, a radio group through its selected item.
  void TabOrder() {
    auto window = MakeWindow(120);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(QApplication::focusWidget(), window->DriveComboBox1);
    std::vector<const Expected*> by_tab;
    for (const Expected& row : kInitialWindow) {
      if (row.tab >= 0) by_tab.push_back(&row);
    }
    std::sort(by_tab.begin(), by_tab.end(),
              [](const Expected* a, const Expected* b) { return a->tab < b->tab; });
    QStringList expected;
    for (const Expected* row : by_tab) expected << row->name;
    QStringList visited;
    for (std::size_t i = 0; i < by_tab.size(); ++i) {
      QWidget* focus = QApplication::focusWidget();
      QWidget* control = qobject_cast<QRadioButton*>(focus) ? focus->parentWidget() : focus;
      visited << control->objectName();
      if (auto* group = qobject_cast<TRadioGroup*>(control)) {
        QCOMPARE(focus, group->Item(group->ItemIndex()));
      }
      // An edit reached by Tab has its whole text selected.
      if (auto* edit = qobject_cast<QLineEdit*>(focus))
        QCOMPARE(edit->selectedText(), edit->text());
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    QCOMPARE(QApplication::focusWidget(), window->DriveComboBox1);
    // Focus given from code selects the text as well; a mouse click does not.
    window->ReplaceStrEdt->setFocus();
    QCOMPARE(window->ReplaceStrEdt->selectedText(), QString("Replaced"));
    QTest::mouseClick(window->MaskEdt, Qt::LeftButton);
    QCOMPARE(window->MaskEdt->selectedText(), QString());
  }

  void AnotherDensityScalesByTheWindowFontsLineHeight() {
    auto window = MakeWindow(96);
    QFont font(FamilyOf(FontFace::kArial));
    font.setPixelSize(11);  // 14 * 96 / 120, rounded
    const int line = QFontMetrics(font).height();
    QCOMPARE(window->Scale().line_height(), line);
    const auto scaled = [line](int v) { return (v * line + 8) / 16; };
    QCOMPARE(window->GoBtn->geometry(), QRect(scaled(584), scaled(352), scaled(75), scaled(25)));
    QCOMPARE(window->ActionRGrp->geometry(),
             QRect(scaled(632), scaled(8), scaled(401), scaled(97)));
    QCOMPARE(window->GoBtn->font().pixelSize(), scaled(20));
    // An entry is never lower than a line of the list's font.
    QCOMPARE(window->DirectoryListBox1->EntryHeight(),
             std::max(scaled(19), window->DirectoryListBox1->fontMetrics().height()));
    QCOMPARE(window->size(), QSize(1084, 715));
  }

  void ResizingMovesOnlyTheReportsEdgesAndTheFooter() {
    auto window = MakeWindow(120);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The layout's outer size, within the screen's available area and centred in it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize outer = QSize(1102, 760).boundedTo(screen.size());
    QCOMPARE(window->frameGeometry().size(), outer);
    QCOMPARE(window->frameGeometry().topLeft(),
             screen.topLeft() + QPoint((screen.width() - outer.width()) / 2,
                                       (screen.height() - outer.height()) / 2));

    const QRect go = window->GoBtn->geometry();
    for (const QSize size : {QSize(1400, 900), QSize(1102, 760), QSize(400, 300)}) {
      window->resize(size);
      QCOMPARE(window->StaticText1->geometry(), QRect(0, size.height() - 23, size.width(), 23));
      QCOMPARE(window->Panel1->geometry(), QRect(0, 0, size.width(), size.height() - 23));
      const QRect report = window->Memo1->geometry();
      QCOMPARE(report.topLeft(), QPoint(24, 400));
      QCOMPARE(report.width(), std::max(0, size.width() - 24 - 19));
      QCOMPARE(report.height(), std::max(0, size.height() - 23 - 400 - 8));
      QCOMPARE(window->GoBtn->geometry(), go);
    }
  }
};

QTEST_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
