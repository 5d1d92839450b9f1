// The guard around every handler: what each kind of failure puts in the error box, under which
// title, and that nothing passes out of the guard.
#include <QTest>
#include <stdexcept>

#include "platform/failure.h"
#include "platform/in_out_error.h"
#include "ui/application_title.h"
#include "ui/error_box.h"

using namespace kestrawin;

// Failures are thrown inside Guarded and the error box is caught by a sink that records its title
// and text instead. Qt Test fills each _data table first, then runs the slot of the same name once
// per row. The sink is shared by the whole program, so each test that sets one also clears it.
class ErrorBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void ApplicationTitle_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/opt/kestrawin/Kestrawin"
                           << "Kestrawin";
    QTest::newRow("upper case with extension") << "KESTRAWIN.EXE"
                                               << "Kestrawin";
    // The folder and all from the first dot are cut; the first letter keeps its case and the rest
    // go to lower case, so "kestraWIN.old.exe" gives "kestrawin" but "KESTRAWIN.EXE" gives
    // "Kestrawin".
    QTest::newRow("up to the first dot") << "/usr/bin/kestraWIN.old.exe"
                                         << "kestrawin";
    QTest::newRow("one character") << "K.exe"
                                   << "K";
  }
  void ApplicationTitle() {
    QFETCH(QString, program);
    QFETCH(QString, title);
    // Qualified because this slot's own name hides the function inside the class.
    QCOMPARE(kestrawin::ApplicationTitle(program), title);
  }

  void TheBoxShowsEachFailure_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("range error gets a full stop") << 0 << "Range check error.";
    QTest::newRow("invalid mask ends in )") << 1 << "'[abc' is an invalid mask at (5)";
    QTest::newRow("i/o error with its number") << 2 << "I/O error 21.";
    QTest::newRow("a standard exception") << 3 << "out of range.";
    QTest::newRow("anything else") << 4 << "Unknown failure.";
  }
  void TheBoxShowsEachFailure() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QStringList titles;
    QStringList texts;
    SetErrorBoxSink([&](const QString& title, const QString& shown) {
      titles << title;
      texts << shown;
    });
    bool after = false;
    Guarded([&] {
      switch (kind) {
        case 0:
          throw ERangeError();
        case 1:
          throw EMaskException("[abc", 5);
        case 2:
          throw EInOutError(21);
        case 3:
          throw std::out_of_range("out of range");
        default:
          // An int has no what() to show, hence the fixed text.
          throw 42;
      }
      after = true;
    });
    // Cleared before the checks: a failed one returns at once, and the sink refers to this call's
    // local lists.
    SetErrorBoxSink({});
    QVERIFY(!after);
    // Comparing whole lists also proves that exactly one box was shown.
    QCOMPARE(texts, QStringList{text});
    QCOMPARE(titles, QStringList{ProgramTitle()});
  }

  void NoBoxWithoutAFailure() {
    int boxes = 0;
    SetErrorBoxSink([&](const QString&, const QString&) { ++boxes; });
    bool ran = false;
    Guarded([&] { ran = true; });
    SetErrorBoxSink({});
    // Without this, a guard that skipped its body would pass too.
    QVERIFY(ran);
    QCOMPARE(boxes, 0);
  }
};

QTEST_MAIN(ErrorBoxTest)
#include "error_box_test.moc"
