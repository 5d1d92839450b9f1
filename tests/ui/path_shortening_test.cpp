// The folder label's shortening: the steps in their order, and the first that fits a width.
#include <QFont>
#include <QFontMetrics>
#include <QTest>

#include "ui/path_shortening.h"
#include "ui/test_volumes.h"

using kestrawin::ShortenedPath;
using kestrawin::ShorteningSteps;
using kestrawin::testing::SystemPath;

class PathShorteningTest : public QObject {
  Q_OBJECT

 private slots:
  void Steps_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("three folders")
        << "/alpha/beta/gamma"
        << QStringList{"/alpha/beta/gamma", "/.../beta/gamma", "/.../gamma", ".../gamma", "gamma"};
    QTest::newRow("two folders") << "/alpha/beta"
                                 << QStringList{"/alpha/beta", "/.../beta", ".../beta", "beta"};
    QTest::newRow("one folder") << "/alpha" << QStringList{"/alpha", "alpha"};
    QTest::newRow("the root") << "/" << QStringList{"/"};
  }
  // The paths are written as on POSIX: on Windows "/alpha" is "C:\alpha".
  void Steps() {
    QFETCH(QString, path);
    QFETCH(QStringList, steps);
    for (QString& step : steps) step = SystemPath(step);
    QCOMPARE(ShorteningSteps(SystemPath(path)), steps);
  }

  // Each width just fits one step: that step is chosen, never a longer or a shorter one.
  void TheFirstStepThatFits() {
    QFont font("Liberation Sans");
    font.setPixelSize(17);
    font.setBold(true);
    font.setItalic(true);
    const QFontMetrics metrics(font);
    const QString path = SystemPath(QString("/alpha/beta/gamma"));
    for (const QString& step : ShorteningSteps(path)) {
      QCOMPARE(ShortenedPath(path, metrics, metrics.horizontalAdvance(step)), step);
    }
    QCOMPARE(ShortenedPath(path, metrics, 1), QString("gamma"));
  }
};

QTEST_MAIN(PathShorteningTest)
#include "path_shortening_test.moc"
