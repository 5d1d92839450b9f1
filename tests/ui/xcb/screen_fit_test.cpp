// The window as a window manager places it (run through with_window_manager, on Xvfb under
// openbox, at the density and scale factor it is given): once the manager has framed it, the
// whole window, its title bar and frame included, stands inside the screen's available area,
// with the footer (and with it the link to the help) in view; and the window is no wider and no
// higher than the layout needs at this density, so that no third of it stands empty.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "ui/controls.h"
#include "ui/main_window.h"
#include "ui/test_window.h"

using namespace kestrawin;

namespace {

QString Describe(const QRect& rect) {
  return QString("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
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
                             10000);
  }

  void TheFramedWindowStandsInsideTheAvailableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    auto window = testing::MakeTestWindow(0, temp_.filePath("Kestrawin.ini").toStdString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The frame comes with the manager's decoration, after the first show.
    QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().top() < window->geometry().top(), 5000);
    const QRect area = screen->availableGeometry();
    const auto inside = [&] { return area.contains(window->frameGeometry()); };
    QTRY_VERIFY_WITH_TIMEOUT(inside(), 5000);
    // Settled: the same a moment later.
    QTest::qWait(300);
    const QRect frame = window->frameGeometry();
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
    QVERIFY2(
        frame.width() <= width && frame.height() <= height,
        qPrintable(Describe(frame) +
                   QString(" at %1 dpi, ratio %2").arg(screen->logicalDotsPerInch()).arg(ratio)));
    // Where the area allows it, that size it is.
    if (width <= area.width()) QCOMPARE(frame.width(), width);
    if (height <= area.height()) QCOMPARE(frame.height(), height);
    qInfo("screen %s, available %s, ratio %g: window %s", qPrintable(Describe(screen->geometry())),
          qPrintable(Describe(area)), ratio, qPrintable(Describe(frame)));
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ScreenFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
