// The radio group's item index: which changes run the click handler, a group that always holds an
// item, and how the keyboard focus reaches the group.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/radio_group.h"

using kestrawin::TRadioGroup;

class RadioGroupTest : public QObject {
  Q_OBJECT

 private slots:
  void SettingTheIndexFromCode_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("clicks");
    QTest::newRow("none to an item") << -1 << 0 << 0 << 1;
    QTest::newRow("item to another item") << 0 << 2 << 2 << 1;
    QTest::newRow("the index it has") << 1 << 1 << 1 << 0;
    QTest::newRow("item to none") << 1 << -1 << -1 << 0;
    QTest::newRow("none to none") << -1 << -1 << -1 << 0;
    QTest::newRow("past the last item") << 0 << 3 << 0 << 0;
    QTest::newRow("below -1") << 2 << -2 << 2 << 0;
  }
  void SettingTheIndexFromCode() {
    QFETCH(int, start);
    QFETCH(int, set);
    QFETCH(int, index);
    QFETCH(int, clicks);
    TRadioGroup group("Actions", {"zero", "one", "two"}, nullptr);
    QCOMPARE(group.ItemIndex(), -1);
    group.SetItemIndex(start);
    QSignalSpy spy(&group, &TRadioGroup::Click);
    group.SetItemIndex(set);
    QCOMPARE(group.ItemIndex(), index);
    QCOMPARE(spy.count(), clicks);
    for (int i = 0; i < group.ItemCount(); ++i) QCOMPARE(group.Item(i)->isChecked(), i == index);
  }

  // A group that always holds an item starts on its first and takes an index naming no item as
  // the first, with the click that selecting it brings.
  void AGroupThatAlwaysHoldsAnItem_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("clicks");
    QTest::newRow("-1 from another item") << 2 << -1 << 1;
    QTest::newRow("below -1") << 1 << -5 << 1;
    QTest::newRow("past the last item") << 2 << 3 << 1;
    QTest::newRow("-1 on the first item") << 0 << -1 << 0;
  }
  void AGroupThatAlwaysHoldsAnItem() {
    QFETCH(int, start);
    QFETCH(int, set);
    QFETCH(int, clicks);
    TRadioGroup group("Actions", {"zero", "one", "two"}, nullptr,
                      TRadioGroup::NoItem::kSelectsTheFirst);
    QCOMPARE(group.ItemIndex(), 0);
    group.SetItemIndex(start);
    QSignalSpy spy(&group, &TRadioGroup::Click);
    group.SetItemIndex(set);
    QCOMPARE(group.ItemIndex(), 0);
    QCOMPARE(spy.count(), clicks);
  }

  void AUserClickOnAnotherItemRunsTheHandlerOnce() {
    TRadioGroup group("Actions", {"zero", "one", "two"}, nullptr);
    group.resize(300, 100);
    group.show();
    group.SetItemIndex(0);
    QSignalSpy spy(&group, &TRadioGroup::Click);
    QTest::mouseClick(group.Item(2), Qt::LeftButton);
    QCOMPARE(group.ItemIndex(), 2);
    QCOMPARE(spy.count(), 1);
    QTest::mouseClick(group.Item(2), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
  }

  // Tab reaches a group through its selected item and passes over a group with none selected;
  // an arrow key inside the group picks the next item, which is a choice like a click.
  void KeyboardFocus() {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* group = new TRadioGroup("Actions", {"zero", "one", "two"}, &window);
    auto* after = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(group);
    layout->addWidget(after);
    group->setMinimumHeight(100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    group->SetItemIndex(1);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), group->Item(1));

    QSignalSpy spy(group, &TRadioGroup::Click);
    QTest::keyClick(group->Item(1), Qt::Key_Down);
    QCOMPARE(group->ItemIndex(), 2);
    QCOMPARE(spy.count(), 1);

    group->SetItemIndex(-1);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
  }
};

QTEST_MAIN(RadioGroupTest)
#include "radio_group_test.moc"
