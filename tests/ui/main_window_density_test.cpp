// The window is readable at every density: at 96, 120 and 144 pixels per inch (and, when the test
// command runs this program again under QT_SCALE_FACTOR, at the screen's own density under that
// scale), every line of every caption, label, item and initial text has its full height and width,
// as the font metrics give them, inside the part of its control that draws it; no two controls of
// the panel touch; every control lies inside the panel; and the window never opens larger than
// the screen's available area.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

#include "ui/controls.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/radio_group.h"
#include "ui/test_window.h"

using namespace kestrawin;

namespace {

// Where something stands, for a message.
QString Describe(const QRect& rect) {
  return QString("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// A record of every text that does not fit, so that one run shows them all.
class Findings {
 public:
  void Check(bool fits, const QWidget& control, const QString& what, const QRect& needed,
             const QRect& room) {
    if (!fits) {
      found_ << QString("%1: %2 needs %3 in %4")
                    .arg(control.objectName(), what, Describe(needed), Describe(room));
    }
  }
  // The text's line box (from its font metrics), anchored at the room's top-left corner.
  void LineFits(const QWidget& control, const QString& text, const QFont& font, const QRect& room) {
    const QFontMetrics metrics(font);
    const QRect needed(room.topLeft(), QSize(metrics.horizontalAdvance(text), metrics.height()));
    Check(needed.width() <= room.width() && needed.height() <= room.height(), control,
          '"' + text + '"', needed, room);
  }
  // Text wrapped at the room's width: every line of it inside the room.
  void WrappedFits(const QWidget& control, const QString& text, const QFont& font,
                   const QRect& room) {
    const QRect needed = QFontMetrics(font).boundingRect(
        QRect(room.left(), room.top(), room.width(), 100000), Qt::TextWordWrap, text);
    Check(room.contains(needed), control, '"' + text + '"', needed, room);
  }
  void Fails(const QString& what) { found_ << what; }
  const QStringList& Found() const { return found_; }

 private:
  QStringList found_;
};

void CheckLabel(Findings& findings, const TLabel& label) {
  const QRect text = label.contentsRect();
  findings.LineFits(label, label.text(), label.font(), text);
  // Slanted glyphs reach beyond the advance; the ink stays inside the label.
  const QFontMetrics metrics(label.font());
  const QRect ink = metrics.boundingRect(label.text()).translated(text.left(), metrics.ascent());
  findings.Check(label.rect().contains(ink), label, "its ink", ink, label.rect());
}

void CheckCheckBox(Findings& findings, const TCheckBox& box) {
  const QRect caption = box.CaptionRect();
  findings.Check(box.rect().contains(caption), box, "its caption area", caption, box.rect());
  findings.WrappedFits(box, box.text(), box.font(), caption);
}

void CheckRadioGroup(Findings& findings, const TRadioGroup& group) {
  QStyleOptionGroupBox option;
  option.initFrom(&group);
  option.text = group.title();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  const QRect title =
      group.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &group);
  findings.LineFits(group, group.title(), group.font(), title);
  findings.Check(group.rect().contains(title), group, "its title", title, group.rect());
  for (int i = 0; i < group.ItemCount(); ++i) {
    const QRadioButton* item = group.Item(i);
    QStyleOptionButton button;
    button.initFrom(item);
    button.text = item->text();
    const QRect text = item->style()->subElementRect(QStyle::SE_RadioButtonContents, &button, item);
    const QRect in_group = item->geometry();
    findings.LineFits(*item, item->text(), item->font(), text.intersected(item->rect()));
    findings.Check(group.contentsRect().contains(in_group) && !in_group.intersects(title), *item,
                   "its strip", in_group, group.contentsRect());
  }
}

void CheckEdit(Findings& findings, const TEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.rect();
  option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
  option.state |= QStyle::State_Sunken;
  // The edit's own margins: one pixel above and below the line, two beside it.
  const QRect text = edit.style()
                         ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                         .marginsRemoved(edit.textMargins())
                         .adjusted(2, 1, -2, -1);
  findings.LineFits(edit, edit.text(), edit.font(), text);
}

void CheckButton(Findings& findings, const TButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.rect = button.rect();
  option.text = button.text();
  const QRect contents =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  const QSize text = QFontMetrics(button.font()).size(Qt::TextShowMnemonic, button.text());
  const QRect needed(contents.center() - QPoint(text.width() / 2, text.height() / 2), text);
  findings.Check(contents.contains(needed), button, '"' + button.text() + '"', needed, contents);
}

void CheckDriveSelector(Findings& findings, const TDriveComboBox& drives) {
  QStyleOptionComboBox option;
  option.initFrom(&drives);
  option.rect = drives.rect();
  option.editable = false;
  option.frame = true;
  const QRect field = drives.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, &drives);
  const int picture = drives.iconSize().width() + 4;
  findings.LineFits(drives, drives.currentText(), drives.font(), field.adjusted(picture, 0, 0, 0));
  findings.Check(drives.iconSize().height() <= field.height(), drives, "its picture",
                 QRect(field.topLeft(), drives.iconSize()), field);
}

void CheckFolderList(Findings& findings, const TDirectoryListBox& list) {
  for (int row = 0; row < list.count(); ++row) {
    const QRect entry = list.visualItemRect(list.item(row));
    const QFontMetrics metrics(list.font());
    findings.Check(metrics.height() <= entry.height(), list, "an entry's line",
                   QRect(entry.topLeft(), QSize(entry.width(), metrics.height())), entry);
    findings.Check(list.iconSize().height() <= entry.height(), list, "an entry's picture",
                   QRect(entry.topLeft(), list.iconSize()), entry);
  }
}

// The note wraps at its width and has no scroll bars: every line of it, wrapped at the view's
// width less the text's margins, is in view, with the margins above and below.
void CheckNote(Findings& findings, const TMemo& note) {
  const int margin = TMemo::kTextMargin;
  const QRect view = note.viewport()->rect();
  const int row_height = static_cast<int>(std::ceil(QFontMetricsF(note.font()).height()));
  int rows = 0;
  for (const QString& line : note.Lines().ToList()) {
    QTextLayout layout(line, note.font());
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
      row.setLineWidth(view.width() - 2 * margin);
      ++rows;
    }
    layout.endLayout();
  }
  const QRect needed(view.left(), view.top(), view.width(), rows * row_height + 2 * margin);
  findings.Check(view.contains(needed), note, "its lines", needed, view);
}

void CheckFooter(Findings& findings, const TStaticText& footer) {
  const QSize text = QFontMetrics(footer.font()).size(0, footer.text());
  findings.Check(text.width() <= footer.width() && text.height() <= footer.height(), footer,
                 '"' + footer.text() + '"', QRect(QPoint(), text), footer.rect());
}

// The text of every control of the window inside the part of the control that draws it.
void CheckTexts(Findings& findings, const TForm1& window) {
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<const TLabel*>(control)) CheckLabel(findings, *label);
    if (auto* box = qobject_cast<const TCheckBox*>(control)) CheckCheckBox(findings, *box);
    if (auto* group = qobject_cast<const TRadioGroup*>(control)) CheckRadioGroup(findings, *group);
    if (auto* edit = qobject_cast<const TEdit*>(control)) CheckEdit(findings, *edit);
    if (auto* button = qobject_cast<const TButton*>(control)) CheckButton(findings, *button);
    if (auto* drives = qobject_cast<const TDriveComboBox*>(control)) {
      CheckDriveSelector(findings, *drives);
    }
    if (auto* list = qobject_cast<const TDirectoryListBox*>(control))
      CheckFolderList(findings, *list);
    if (auto* footer = qobject_cast<const TStaticText*>(control)) CheckFooter(findings, *footer);
  }
  CheckNote(findings, *window.Memo2);
}

// No two controls of the panel touch, and each lies inside the panel's frame. Stop and the
// status stand beside Go! only during a run, and are shown for the check.
void CheckPlaces(Findings& findings, const TForm1& window) {
  const QList<QWidget*> controls =
      window.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  const QRect inside = window.Panel1->contentsRect();
  for (qsizetype i = 0; i < controls.size(); ++i) {
    const QRect a = controls[i]->geometry();
    findings.Check(inside.contains(a), *controls[i], "its place", a, inside);
    for (qsizetype j = i + 1; j < controls.size(); ++j) {
      const QRect b = controls[j]->geometry();
      if (a.adjusted(-1, -1, 1, 1).intersects(b)) {
        findings.Fails(controls[i]->objectName() + " " + Describe(a) + " touches " +
                       controls[j]->objectName() + " " + Describe(b));
      }
    }
  }
}

// Each side of a framed control shows its line on the screen's pixels: among the pixels across
// the edge, three window pixels from a corner (clear of any text), one stands out darker than
// both the control's inside and the panel around it. At a scale such as 1.25 a line of one pixel
// falls partly on pixels that a neighbour's fill covers too.
void CheckFrameLines(Findings& findings, const QImage& shot, qreal ratio, const QWidget& control) {
  const QRect box(control.mapTo(control.window(), QPoint(0, 0)), control.size());
  const auto gray = [&](qreal x, qreal y) {
    const QPoint at(static_cast<int>(std::floor(x * ratio)),
                    static_cast<int>(std::floor(y * ratio)));
    return shot.rect().contains(at) ? qGray(shot.pixel(at)) : 255;
  };
  const int inside = qGray(control.palette().color(QPalette::Base).rgb());
  const int outside = qGray(control.window()->palette().color(QPalette::Button).rgb());
  struct Side {
    const char* name;
    qreal edge;  // the control's outer edge, in window pixels
    int inward;  // the direction into the control
    bool across_x;
  };
  const Side sides[] = {{"left", static_cast<qreal>(box.left()), 1, true},
                        {"right", static_cast<qreal>(box.left() + box.width()), -1, true},
                        {"top", static_cast<qreal>(box.top()), 1, false},
                        {"bottom", static_cast<qreal>(box.top() + box.height()), -1, false}};
  for (const Side& side : sides) {
    int darkest = 255;
    for (int device = -1; device <= static_cast<int>(std::ceil(2 * ratio)); ++device) {
      const qreal along = side.edge + side.inward * (device + 0.5) / ratio;
      darkest = std::min(
          darkest, side.across_x ? gray(along, box.top() + 3.5) : gray(box.left() + 3.5, along));
    }
    if (darkest + 16 > std::min(inside, outside)) {
      findings.Fails(control.objectName() +
                     QString(": no frame line on its %1 side (darkest %2, inside %3, outside %4)")
                         .arg(side.name)
                         .arg(darkest)
                         .arg(inside)
                         .arg(outside));
    }
  }
}

}  // namespace

class MainWindowDensityTest : public QObject {
  Q_OBJECT

  QTemporaryDir temp_{QDir::tempPath() + "/kw-XXXXXX"};

  std::unique_ptr<TForm1> ShowWindow(double density) {
    auto window = testing::MakeTestWindow(density, temp_.filePath("Kestrawin.ini").toStdString());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    window->StopBtn->show();
    window->StatusLbl->SetCaption("123 files  /tmp");
    window->StatusLbl->show();
    return window;
  }

 private slots:
  void initTestCase() { testing::FailAtAnyErrorBox(); }

  void EveryTextFitsItsControl_data() {
    QTest::addColumn<double>("density");
    QTest::newRow("the screen's own") << 0.0;
    for (double density : {96.0, 120.0, 144.0}) {
      QTest::newRow(qPrintable(QString("%1 dpi").arg(density))) << density;
    }
  }
  void EveryTextFitsItsControl() {
    QFETCH(double, density);
    auto window = ShowWindow(density);
    QVERIFY(window);
    Findings findings;
    CheckTexts(findings, *window);
    CheckPlaces(findings, *window);
    QVERIFY2(findings.Found().isEmpty(), qPrintable(findings.Found().join("\n")));
  }

  void EveryFrameShowsItsLines_data() { EveryTextFitsItsControl_data(); }
  void EveryFrameShowsItsLines() {
    QFETCH(double, density);
    auto window = ShowWindow(density);
    QVERIFY(window);
    const QPixmap shot = window->grab();
    Findings findings;
    for (const QWidget* control : std::initializer_list<const QWidget*>{
             window->DirectoryListBox1, window->Memo2, window->FindStrEdt, window->ReplaceStrEdt,
             window->MaskEdt}) {
      CheckFrameLines(findings, shot.toImage(), shot.devicePixelRatio(), *control);
    }
    QVERIFY2(findings.Found().isEmpty(), qPrintable(findings.Found().join("\n")));
  }

  // The layout's outer size in the screen's own pixels, or the scaled layout's when that is
  // larger, limited to the screen's available area.
  void TheWindowNeverOpensLargerThanTheScreen() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    for (double density : {96.0, 120.0, 144.0, 192.0}) {
      auto window = ShowWindow(density);
      QVERIFY(window);
      const QRect frame = window->frameGeometry();
      QVERIFY2(area.contains(frame), qPrintable(Describe(frame) + " on " + Describe(area)));
      QCOMPARE(frame.width(),
               std::min(area.width(), std::max(static_cast<int>(std::ceil(1102 / ratio)),
                                               window->Scale()(1102))));
      QCOMPARE(frame.height(),
               std::min(area.height(),
                        std::max(static_cast<int>(std::ceil(760 / ratio)), window->Scale()(760))));
    }
  }

  // Not a check: with KESTRAWIN_SCREENSHOTS naming a folder, saves the window as a user of this
  // screen gets it (its own density and scale factor; Linux desktops set 120 and 144 dpi as the
  // scales 1.25 and 1.5) after a display-only run over a small tree, in the screen's own pixels:
  // screenshot.png at 120 dpi, else screenshot-<dpi>dpi.png.
  void Screenshots() {
    const QString folder = qEnvironmentVariable("KESTRAWIN_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("KESTRAWIN_SCREENSHOTS names no folder to save screenshots in");
    const QString demo = QDir::tempPath() + "/kestrawin-demo";
    QDir(demo).removeRecursively();
    const auto write = [&](const QString& name, const QByteArray& text) {
      QDir().mkpath(QFileInfo(demo + "/" + name).path());
      QFile file(demo + "/" + name);
      return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(write("Test-notes.txt", "A test of the old address\nNothing else here\n"));
    QVERIFY(write("letters/Test-letter.txt",
                  "Dear customer,\nour Test service moves to a new address.\n"));
    QVERIFY(write("reports/Test-results.txt", "Test run 1: passed\nTest run 2: passed\n"));
    QVERIFY(write("reports/summary.dat", "Test\n"));
    auto window = ShowWindow(0);
    QVERIFY(window);
    window->StopBtn->hide();
    window->StatusLbl->hide();
    window->ApplyDirectory(demo.toStdString());
    window->GoBtnClick();
    // The report shows the run's end, as the view follows it.
    QTRY_COMPARE(window->Memo1->verticalScrollBar()->value(),
                 window->Memo1->verticalScrollBar()->maximum());
    QTest::qWait(100);
    const int dpi = static_cast<int>(std::lround(96 * window->devicePixelRatioF()));
    const QString name =
        dpi == 120 ? QString("screenshot.png") : QString("screenshot-%1dpi.png").arg(dpi);
    QVERIFY(window->grab().save(folder + "/" + name));
    QDir(demo).removeRecursively();
  }
};

// The offscreen screen stands in for a desktop of 2560 x 1600 pixels at 96 pixels per inch, large
// enough for the window at every density and scale the test command runs.
int main(int argc, char** argv) {
  // In the working folder, and named relative to it: the platform's arguments are split at every
  // ":", and a Windows path holds one after its drive letter.
  QTemporaryDir config_folder(QDir::currentPath() + "/kw-screen-XXXXXX");
  const QString config = QDir::current().relativeFilePath(config_folder.filePath("screen.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(
          R"({"windowFrameMargins": false, "screens": [{"name": "desk", "x": 0, "y": 0, "width": 2560,
                  "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0) {
    return 2;
  }
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  MainWindowDensityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_density_test.moc"
