// The window as a window manager places it (run through with_window_manager, on Xvfb under
// openbox, at the density and scale factor it is given): once the manager has framed it, the
// whole window, its title bar and frame included, stands inside the screen's available area,
// with the footer (and with it the link to the help) in view; and the window is no wider and no
// higher than the layout needs at this density, so that no third of it stands empty.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "ui/controls.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/test_window.h"

using namespace kestrawin;

namespace {

QString Describe(const QRect& rect) {
  return QString("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Whether two pictures of a control show the same thing: the same size, and all but a few pixels
// alike, either as they stand or one moved by a pixel (the screen and a drawing of the control
// alone differ by a shade where a scale puts an edge between two pixels, and by where a scale
// rounds the control's place; a thumb in another place differs in a whole stretch).
bool LookAlike(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return false;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      qsizetype differing = 0;
      for (int y = std::max(0, -dy); y < std::min(a.height(), a.height() - dy); ++y) {
        for (int x = std::max(0, -dx); x < std::min(a.width(), a.width() - dx); ++x) {
          differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x + dx, y + dy))) > 40;
        }
      }
      if (differing * 50 <= static_cast<qsizetype>(a.width()) * a.height()) return true;
    }
  }
  return false;
}

}  // namespace

class ScreenFitTest : public QObject {
  Q_OBJECT

  QTemporaryDir temp_{QDir::tempPath() + "/kw-XXXXXX"};

 private slots:
  void initTestCase() {
    // The window manager is up once it has set the work area, which leaves out its bottom strip.
    QScreen* screen = QGuiApplication::primaryScreen();
    QTRY_VERIFY_WITH_TIMEOUT(screen->availableGeometry().height() < screen->geometry().height(),
                             20000);
  }

  void TheFramedWindowStandsInsideTheAvailableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    auto window = testing::MakeTestWindow(0, temp_.filePath("Kestrawin.ini").toStdString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The frame comes with the manager's decoration, after the first show (the window system's
    // figure: the widget's own follows at its next move).
    QWindow* handle = window->windowHandle();
    QTRY_VERIFY_WITH_TIMEOUT(handle->frameGeometry().top() < handle->geometry().top(), 10000);
    const QRect area = screen->availableGeometry();
    const auto inside = [&] { return area.contains(handle->frameGeometry()); };
    QTRY_VERIFY_WITH_TIMEOUT(inside(), 5000);
    // Settled: the same a moment later.
    QTest::qWait(300);
    const QRect frame = handle->frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(Describe(frame) + " on " + Describe(area)));

    const QRect footer(window->StaticText1->mapToGlobal(QPoint(0, 0)), window->StaticText1->size());
    QVERIFY2(area.contains(footer),
             qPrintable("footer " + Describe(footer) + " on " + Describe(area)));
    QCOMPARE(window->StaticText1->geometry().bottom(), window->rect().bottom());

    // No wider or higher than the layout at this density asks for, in the screen's own pixels:
    // 1102 x 760 of them, or the scaled layout when that is larger.
    const qreal ratio = window->devicePixelRatioF();
    const int width = std::max(static_cast<int>(std::ceil(1102 / ratio)), window->Scale()(1102));
    const int height = std::max(static_cast<int>(std::ceil(760 / ratio)), window->Scale()(760));
    // A pixel more or less at a scale that is no whole number, where the frame's width in the
    // screen's pixels is no whole number of these.
    const int slack = ratio == std::floor(ratio) ? 0 : 1;
    QVERIFY2(
        frame.width() <= width + slack && frame.height() <= height + slack,
        qPrintable(Describe(frame) +
                   QString(" at %1 dpi, ratio %2").arg(screen->logicalDotsPerInch()).arg(ratio)));
    // Where the area allows it, that size it is.
    if (width <= area.width()) QVERIFY(std::abs(frame.width() - width) <= slack);
    if (height <= area.height()) QVERIFY(std::abs(frame.height() - height) <= slack);
    qInfo("screen %s, available %s, ratio %g: window %s", qPrintable(Describe(screen->geometry())),
          qPrintable(Describe(area)), ratio, qPrintable(Describe(frame)));
  }

  // What the screen shows of the report's scroll bars after a run is what they are: the thumb of
  // the view at the end of a long report, and after a turn of the wheel the thumb moved, never a
  // thumb left over from an earlier state.
  void TheScreenShowsTheScrollBarsAsTheyStandAfterARun() {
    QTemporaryDir tree(QDir::tempPath() + "/kw-tree-XXXXXX");
    for (int folder = 0; folder < 20; ++folder) {
      QDir().mkpath(tree.filePath(QString("d%1").arg(folder)));
      for (int file = 0; file < 50; ++file) {
        QFile text(tree.filePath(QString("d%1/T%2.txt").arg(folder).arg(file)));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("a test line\nanother Test\n");
      }
    }
    auto window = testing::MakeTestWindow(0, temp_.filePath("Kestrawin.ini").toStdString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(300);
    window->ApplyDirectory(tree.path().toStdString());
    window->GoBtnClick();
    QScrollBar* bar = window->Memo1->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 1000 && bar->value() == bar->maximum());
    const auto on_screen = [&](QWidget* widget) {
      const QPoint at = widget->mapToGlobal(QPoint(0, 0));
      return widget->screen()
          ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
          .toImage()
          .convertToFormat(QImage::Format_RGB32);
    };
    const auto as_drawn = [](QWidget* widget) {
      return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QTRY_VERIFY_WITH_TIMEOUT(LookAlike(on_screen(bar), as_drawn(bar)), 2000);
    QWidget* viewport = window->Memo1->viewport();
    const QPoint middle = viewport->rect().center();
    QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QVERIFY(bar->value() < bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(LookAlike(on_screen(bar), as_drawn(bar)), 2000);
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ScreenFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
