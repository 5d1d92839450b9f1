// The memo over its line store: the lines kept byte for byte and in order, select all and copy
// giving exactly those bytes (invalid ones included) and pasting them back, mouse selection,
// typing, a line longer than is drawn, the horizontal scroll bar reaching the end of the widest
// line, the view following arriving lines (and the wheel), drawing that converts only the lines
// in view, moving by rows with and without wrapping, and assistive technology told of each change
// of the text.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "ui/layout.h"
#include "ui/memo.h"
#include "ui/program_text.h"

using kestrawin::CodePage;
using kestrawin::FromQString;
using kestrawin::TMemo;

namespace {

// Lines of every kind the engine hands over: empty, ASCII, a tab, a lone CR, bytes that are no
// character in UTF-8 or ASCII, a cut-off UTF-8 sequence, a valid UTF-8 letter.
const std::vector<std::string> kOddLines = {
    "",
    "plain Test",
    "\tindented",
    "carriage\rreturn",
    "\xff\xfe\x81 invalid",
    "cut \xc3",
    "caf\xc3\xa9",
    "     \x80 after the indent",
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }
  return text;
}

std::vector<std::string> BytesOf(const TMemo& memo) {
  std::vector<std::string> lines;
  for (qsizetype i = 0; i < memo.Lines().Count(); ++i) {
    lines.emplace_back(memo.Lines().BytesAt(i));
  }
  return lines;
}

std::string ClipboardBytes(const QString& format) {
  const QByteArray data = QApplication::clipboard()->mimeData()->data(format);
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

QString RawFormat() {
  return "text/plain;charset=" + QString::fromStdString(std::string(CodePage::System().Name()));
}

// A memo shown in a window of its own, with an edit after it to take the focus on Tab.
struct ShownMemo {
  QWidget window;
  TMemo* memo;
  QLineEdit* next;
  explicit ShownMemo(TMemo::Wrapping wrapping = TMemo::Wrapping::kNone, QSize size = {300, 200}) {
    auto* column = new QVBoxLayout(&window);
    memo = new TMemo(
        wrapping,
        wrapping == TMemo::Wrapping::kNone ? TMemo::ScrollBars::kBoth : TMemo::ScrollBars::kNone,
        &window);
    memo->setFixedSize(size);
    // The report's face, whatever the platform's default font is (offscreen on Windows, the first
    // face of its font folder).
    QFont font = memo->font();
    font.setFamily(kestrawin::FamilyOf(kestrawin::FontFace::kMsSansSerif));
    memo->setFont(font);
    next = new QLineEdit(&window);
    column->addWidget(memo);
    column->addWidget(next);
    window.show();
  }
  bool Ready() {
    if (!QTest::qWaitForWindowActive(&window)) return false;
    memo->setFocus();
    return QTest::qWaitFor([&] { return memo->hasFocus(); });
  }
  void Keys(const QString& text) { QTest::keyClicks(memo, text); }
  // A key that types a letter the test keyboard does not have.
  void Letter(const QString& letter) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, letter);
    QApplication::sendEvent(memo, &press);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(memo, key, modifiers);
  }
};

}  // namespace

class MemoTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setCursorFlashTime(0); }

  void TheLinesKeepEveryByteInOrder() {
    TMemo memo(TMemo::Wrapping::kNone, TMemo::ScrollBars::kBoth, nullptr);
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
      const std::string& odd = kOddLines[static_cast<std::size_t>(i) % kOddLines.size()];
      const std::string number = std::to_string(i);
      if (i % 3 == 0) {
        memo.Lines().AppendBytes(odd + number);
      } else {
        memo.Lines().AppendBytes(odd, number);  // the engine's joined append
      }
      expected.push_back(odd + number);
    }
    // A line the engine never makes: an LF in it starts another line, as typed text would.
    memo.Lines().AppendBytes("before\nafter");
    memo.Lines().Append(QStringLiteral("from the controls \u00e9"));
    expected.insert(expected.end(), {"before", "after", FromQString("from the controls \u00e9")});
    QCOMPARE(BytesOf(memo), expected);
    QCOMPARE(memo.Lines().At(1), kestrawin::ToQString(expected[1]));
    QCOMPARE(memo.Lines().At(-1), QString());
    QCOMPARE(memo.Lines().At(memo.Lines().Count()), QString());

    memo.Lines().Clear();
    QCOMPARE(memo.Lines().Count(), 0);
    QCOMPARE(memo.TextBytes(), std::size_t{0});
    memo.Lines().AppendBytes("");
    QCOMPARE(memo.Lines().ToList(), QStringList{""});
    memo.Lines().Assign({"one", "two"});
    QCOMPARE(memo.Lines().ToList(), QStringList({"one", "two"}));
  }

  void SelectAllAndCopyGiveTheExactBytes() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) lines.insert(lines.end(), kOddLines.begin(), kOddLines.end());
    lines.push_back("the last line");
    for (const std::string& line : lines) shown.memo->Lines().AppendBytes(line);

    shown.Key(Qt::Key_A, Qt::ControlModifier);
    shown.Key(Qt::Key_C, Qt::ControlModifier);
    const std::string all = Joined(lines);
    QCOMPARE(ClipboardBytes(RawFormat()), all);
    // The text, invalid bytes carried as lone surrogates, converts back to the same bytes.
    QCOMPARE(FromQString(QApplication::clipboard()->text()), all);

    // Pasted back over everything, the clipboard gives the same lines.
    shown.memo->Lines().Clear();
    shown.memo->Lines().AppendBytes("replaced by the paste");
    shown.Key(Qt::Key_A, Qt::ControlModifier);
    shown.Key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(BytesOf(*shown.memo), lines);

    // A selection from the middle of one line to the end of the next, by keyboard.
    shown.Key(Qt::Key_Home, Qt::ControlModifier);
    shown.Key(Qt::Key_Down);
    for (int i = 0; i < 2; ++i) shown.Key(Qt::Key_Down);
    shown.Key(Qt::Key_Right);
    shown.Key(Qt::Key_Down, Qt::ShiftModifier);
    shown.Key(Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(shown.memo->SelectedBytes(), lines[3].substr(1) + "\n" + lines[4]);
    shown.Key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(ClipboardBytes(RawFormat()), lines[3].substr(1) + "\n" + lines[4]);

    // Another program's text: its CR LF line ends become line breaks.
    shown.memo->Lines().Clear();
    QApplication::clipboard()->setText("first\r\nsecond");
    shown.Key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(shown.memo->Lines().ToList(), QStringList({"first", "second"}));
  }

  void SelectingWithTheMouse() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    shown.memo->Lines().Assign({"alpha beta", "gamma delta", "epsilon"});
    const QFontMetricsF metrics(shown.memo->font());
    const auto at = [&](int row, const QString& before) {
      return QPoint(4 + qRound(metrics.horizontalAdvance(before)),
                    4 + qCeil(metrics.height()) * row + qCeil(metrics.height()) / 2);
    };
    QWidget* view = shown.memo->viewport();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at(0, "alpha "));
    QTest::mouseMove(view, at(1, "gamma del"));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at(1, "gamma del"));
    QCOMPARE(shown.memo->SelectedBytes(), std::string("beta\ngamma del"));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, at(2, "eps"));
    QCOMPARE(shown.memo->SelectedBytes(), std::string("beta\ngamma delta\neps"));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at(1, "gamma de"));
    QCOMPARE(shown.memo->SelectedBytes(), std::string("delta"));
  }

  void Typing() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    // A line appended after the empty memo was drawn is typed into at its end.
    shown.memo->Lines().AppendBytes("a");
    shown.Key(Qt::Key_End);
    shown.Keys("b");
    shown.Key(Qt::Key_Return);
    shown.Keys("cd");
    shown.Key(Qt::Key_Backspace);
    QCOMPARE(shown.memo->Lines().ToList(), QStringList({"ab", "c"}));
    // Backspace at the start of a line joins it to the line above; Delete at the end of a line
    // joins the line below.
    shown.Key(Qt::Key_Home);
    shown.Key(Qt::Key_Backspace);
    QCOMPARE(shown.memo->Lines().ToList(), QStringList{"abc"});
    shown.Key(Qt::Key_Left);
    shown.Key(Qt::Key_Return);
    shown.Key(Qt::Key_Up);
    shown.Key(Qt::Key_End);
    shown.Key(Qt::Key_Delete);
    QCOMPARE(shown.memo->Lines().ToList(), QStringList{"abc"});
    // Typing replaces the selection; deleting all of the text leaves no line.
    shown.Key(Qt::Key_End);
    shown.Key(Qt::Key_Left, Qt::ShiftModifier);
    shown.Letter("\u00e9");
    QCOMPARE(BytesOf(*shown.memo), std::vector<std::string>{"ab" + FromQString("\u00e9")});
    shown.Key(Qt::Key_A, Qt::ControlModifier);
    shown.Key(Qt::Key_Delete);
    QCOMPARE(shown.memo->Lines().Count(), 0);

    // Tab moves the focus on and types nothing.
    shown.Keys("x");
    shown.Key(Qt::Key_Tab);
    QVERIFY(shown.next->hasFocus());
    QCOMPARE(shown.memo->Lines().ToList(), QStringList{"x"});
  }

  // A line longer than is drawn keeps its undrawn end through edits, copies and the memory
  // kept tidy after many edits of it.
  void ALineLongerThanIsDrawn() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    std::string line(kestrawin::MemoLayout::kShownBytes + 1000, 'x');
    line += "the undrawn end";
    shown.memo->Lines().AppendBytes(line);
    shown.memo->Lines().AppendBytes("next");
    shown.Key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 10; ++i) shown.Keys("a");
    shown.Key(Qt::Key_End);
    shown.Keys("b");
    line = std::string(10, 'a') + line + "b";
    QCOMPARE(BytesOf(*shown.memo), std::vector<std::string>({line, "next"}));
    QVERIFY(shown.memo->HeldBytes() < 3 * shown.memo->TextBytes() + (1 << 20));
    shown.Key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(shown.memo->SelectedBytes(), line + "\nnext");
  }

  // The scroll bar first knows the line with the most bytes; a line that draws wider comes into
  // its reach once it has been drawn. In any font, monospaced ones too: a tab weighs as much as
  // eight characters but reaches only the next tab stop, so "x\t" repeated is heavy and narrow,
  // and a run of "W" of fewer bytes is made to draw wider than it.
  void TheHorizontalBarReachesTheEndOfTheWidestLine() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    QString most_bytes;
    for (int i = 0; i < 300; ++i) most_bytes += "x\t";
    shown.memo->Lines().Append("short");
    shown.memo->Lines().Append(most_bytes);
    QScrollBar* bar = shown.memo->horizontalScrollBar();
    const auto reach = [&] { return bar->maximum() + shown.memo->viewport()->width(); };
    QTRY_VERIFY(bar->maximum() > 0);
    const int heavy_reach = reach();
    const QFontMetricsF metrics(shown.memo->font());
    const QString widest(
        static_cast<qsizetype>(std::ceil((heavy_reach + 40) / metrics.horizontalAdvance('W'))),
        'W');
    // What makes the case: fewer bytes (the heavy line weighs 300 times one byte and a tab of
    // eight), and wider.
    QVERIFY(widest.size() < 300 * 9);
    QVERIFY(metrics.horizontalAdvance(widest) > heavy_reach + 10);
    for (int i = 2; i < 200; ++i) shown.memo->Lines().Append(i == 150 ? widest : QString("short"));
    QTest::qWait(100);
    QCOMPARE(reach(), heavy_reach);

    shown.memo->verticalScrollBar()->setValue(150);
    QTRY_VERIFY(reach() >= metrics.horizontalAdvance(widest));
    // End on that line brings its end into view.
    shown.Key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 150; ++i) shown.Key(Qt::Key_Down);
    shown.Key(Qt::Key_End);
    QVERIFY(bar->value() + shown.memo->viewport()->width() >= metrics.horizontalAdvance(widest));
    shown.Keys("!");
    QCOMPARE(shown.memo->Lines().At(150), widest + "!");
  }

  // The thumb is the dark part of the track, and stands where the view stands: at the end of the
  // text after lines arrived, at its start after Ctrl+Home; with nothing to scroll, no thumb.
  void TheThumbShowsWhereTheViewStands() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    QScrollBar* bar = shown.memo->verticalScrollBar();
    const auto thumb_and_track = [&] {
      QStyleOptionSlider option;
      option.initFrom(bar);
      option.orientation = bar->orientation();
      option.minimum = bar->minimum();
      option.maximum = bar->maximum();
      option.sliderPosition = option.sliderValue = bar->value();
      option.pageStep = bar->pageStep();
      option.singleStep = bar->singleStep();
      option.subControls = QStyle::SC_All;
      const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                       QStyle::SC_ScrollBarSlider, bar);
      const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                        QStyle::SC_ScrollBarGroove, bar);
      return std::pair(thumb, groove);
    };
    // The mean gray of the middle column of the track inside and outside the thumb.
    const auto shades = [&] {
      const QImage picture = bar->grab().toImage();
      const qreal ratio = bar->devicePixelRatioF();
      const auto [thumb, groove] = thumb_and_track();
      const int x = static_cast<int>(groove.center().x() * ratio);
      double inside = 0, outside = 0;
      int in = 0, out = 0;
      for (int y = static_cast<int>(groove.top() * ratio); y < groove.bottom() * ratio; ++y) {
        const int gray = qGray(picture.pixel(x, y));
        const bool on_thumb = y >= (thumb.top() + 2) * ratio && y < (thumb.bottom() - 2) * ratio;
        const bool clear = y < (thumb.top() - 2) * ratio || y > (thumb.bottom() + 2) * ratio;
        if (on_thumb) inside += gray, ++in;
        if (clear) outside += gray, ++out;
      }
      return std::pair(in ? inside / in : -1.0, out ? outside / out : -1.0);
    };
    // Nothing to scroll yet: the track alone, its mean shade along the middle.
    double track = 0;
    {
      const QImage picture = bar->grab().toImage();
      const qreal ratio = bar->devicePixelRatioF();
      const QRect groove = thumb_and_track().second;
      const int x = static_cast<int>(groove.center().x() * ratio);
      int count = 0;
      for (int y = static_cast<int>(groove.top() * ratio); y < groove.bottom() * ratio; ++y) {
        track += qGray(picture.pixel(x, y));
        ++count;
      }
      QVERIFY(count > 0);
      track /= count;
    }
    for (int i = 0; i < 30; ++i) shown.memo->Lines().Append(QString("line %1").arg(i));
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    QTest::qWait(50);
    auto [thumb, groove] = thumb_and_track();
    QVERIFY(thumb.bottom() >= groove.bottom() - 1);
    auto [inside, outside] = shades();
    QVERIFY2(inside + 24 < outside && inside + 24 < track,
             qPrintable(QString("thumb %1, track %2").arg(inside).arg(outside)));
    shown.Key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    std::tie(thumb, groove) = thumb_and_track();
    QVERIFY(thumb.top() <= groove.top() + 1);
    std::tie(inside, outside) = shades();
    QVERIFY(inside + 24 < outside);
  }

  void TheViewFollowsArrivingLinesUnlessScrolledBack() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    QScrollBar* bar = shown.memo->verticalScrollBar();
    for (int i = 0; i < 1000; ++i) shown.memo->Lines().AppendBytes("line");
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    // One turn of the wheel back.
    const int end = bar->value();
    const QPoint middle = shown.memo->viewport()->rect().center();
    QWheelEvent wheel(middle, shown.memo->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.memo->viewport(), &wheel);
    const int back = bar->value();
    QVERIFY(back < end);
    for (int i = 0; i < 1000; ++i) shown.memo->Lines().AppendBytes("more");
    QTRY_VERIFY(bar->maximum() > 1500);
    QCOMPARE(bar->value(), back);
    // Emptied, the memo shows its top again.
    shown.memo->Lines().Clear();
    QCOMPARE(bar->maximum(), 0);
  }

  // Lines appended are told as one insertion at the end at the next sync, not one each; the lines
  // cleared as one removal; a key typed as what it replaced and what it put there.
  void AssistiveTechnologyHearsOfEachChange() {
    struct Heard {
      QAccessible::Event type;
      int position;
      QString gone;
      QString came;
      bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;
    TMemo::text_change_listener = [&heard](QAccessibleEvent& event) {
      if (event.type() == QAccessible::TextInserted) {
        const auto& inserted = static_cast<QAccessibleTextInsertEvent&>(event);
        heard.push_back({event.type(), inserted.changePosition(), {}, inserted.textInserted()});
      } else if (event.type() == QAccessible::TextRemoved) {
        const auto& removed = static_cast<QAccessibleTextRemoveEvent&>(event);
        heard.push_back({event.type(), removed.changePosition(), removed.textRemoved(), {}});
      } else if (event.type() == QAccessible::TextUpdated) {
        const auto& updated = static_cast<QAccessibleTextUpdateEvent&>(event);
        heard.push_back({event.type(), updated.changePosition(), updated.textRemoved(),
                         updated.textInserted()});
      }
    };
    {
      ShownMemo shown;
      QVERIFY(shown.Ready());
      shown.memo->Lines().AppendBytes("one");
      shown.memo->Lines().AppendBytes("two");
      QTRY_COMPARE(heard.size(), std::size_t{1});
      shown.memo->Lines().AppendBytes("three");
      QTRY_COMPARE(heard.size(), std::size_t{2});
      shown.Key(Qt::Key_End, Qt::ControlModifier);
      shown.Keys("s");
      shown.memo->Lines().Clear();
      const std::vector<Heard> expected = {
          {QAccessible::TextInserted, 0, {}, "one\ntwo"},
          {QAccessible::TextInserted, 7, {}, "\nthree"},
          {QAccessible::TextUpdated, 13, "", "s"},
          {QAccessible::TextRemoved, 0, "one\ntwo\nthrees", {}},
      };
      QVERIFY(heard == expected);
    }
    TMemo::text_change_listener = nullptr;
  }

  void DrawingConvertsOnlyTheLinesInView() {
    ShownMemo shown;
    QVERIFY(shown.Ready());
    for (int i = 0; i < 1000000; ++i) shown.memo->Lines().AppendBytes("a line of the report");
    QScrollBar* bar = shown.memo->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 999000);
    shown.memo->viewport()->repaint();
    QVERIFY2(shown.memo->LinesLaidOut() < 100,
             qPrintable(QString::number(shown.memo->LinesLaidOut())));
    bar->setValue(500000);
    shown.memo->viewport()->repaint();
    QVERIFY(shown.memo->LinesLaidOut() < 200);
    // What is drawn there is line 500000: a click on the first row types into it.
    QTest::mouseClick(shown.memo->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 6));
    shown.Keys("X");
    QCOMPARE(shown.memo->Lines().At(500000), QString("Xa line of the report"));
    QCOMPARE(shown.memo->Lines().At(499999), QString("a line of the report"));
  }

  // Down moves by rows: within a line that wraps, to the next line where it does not.
  void DownMovesByRows_data() {
    QTest::addColumn<bool>("wrapping");
    QTest::newRow("wrapping at the width") << true;
    QTest::newRow("no wrapping") << false;
  }
  void DownMovesByRows() {
    QFETCH(bool, wrapping);
    ShownMemo shown(wrapping ? TMemo::Wrapping::kAtWidth : TMemo::Wrapping::kNone, {120, 200});
    QVERIFY(shown.Ready());
    const QString words = "alpha beta gamma delta epsilon zeta eta theta";
    shown.memo->Lines().Assign({words, "next"});
    shown.Key(Qt::Key_Down);
    shown.Keys("X");
    const QStringList lines = shown.memo->Lines().ToList();
    QCOMPARE(lines.size(), 2);
    if (wrapping) {
      QVERIFY(lines[0].indexOf('X') > 0);
      QCOMPARE(lines[0].size(), words.size() + 1);
    } else {
      QCOMPARE(lines, QStringList({words, "Xnext"}));
    }
  }
};

QTEST_MAIN(MemoTest)
#include "memo_test.moc"
