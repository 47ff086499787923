/*
 * Checks how dialog items are found by id and how the step to the next usable item of a group
 * wraps. A table drives the stepping test: each row gives a start id, the ids to hide or disable
 * and the id expected, and runs on a freshly built dialog. Two more tests cover lookups that find
 * nothing and the order in which items are walked. No dialog here is ever shown, so the step has
 * to accept items that are not visible on screen as long as nobody hid them.
 */
#include "widgets/dialog_controls.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

#include "tests/widgets/test_suites.h"

namespace {

using veltaro::DialogId;
using veltaro::DialogItem;
using veltaro::GetNextDlgGroupItem;
using veltaro::SetDialogId;

// A dialog whose items and groups read, in template order:
//   1 2 | 10 11 12 | 13 14 | 15
// (| marks a group start; 1 and 2 come before the first mark).
struct GroupedDialog {
  QWidget dialog;
  QLabel* unmarked = nullptr;

  GroupedDialog() {
    const struct {
      int id;
      bool groupStart;
    } items[] = {{1, false}, {2, false}, {10, true}, {11, false}, {12, false},
                 {13, true}, {14, false}, {15, true}};
    for (const auto& item : items) {
      auto* control = new QLabel(QString::number(item.id), &dialog);
      SetDialogId(control, item.id, item.groupStart);
    }
    // Created after item 15 but never given an id: it must not join the group of 15, whose only
    // member has to answer itself.
    unmarked = new QLabel(QStringLiteral("not an item"), &dialog);
  }
};

class DialogControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void nextGroupItem_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QList<int>>("disabled");
    QTest::addColumn<int>("expected");

    QTest::newRow("group start to the next") << 10 << QList<int>{} << QList<int>{} << 11;
    QTest::newRow("middle to the last") << 11 << QList<int>{} << QList<int>{} << 12;
    QTest::newRow("last wraps to the group start") << 12 << QList<int>{} << QList<int>{} << 10;
    QTest::newRow("two-item group wraps") << 14 << QList<int>{} << QList<int>{} << 13;
    QTest::newRow("group of one answers itself") << 15 << QList<int>{} << QList<int>{} << 15;
    QTest::newRow("items before the first mark form a group") << 2 << QList<int>{} << QList<int>{} << 1;
    QTest::newRow("hidden item passed over") << 10 << QList<int>{11} << QList<int>{} << 12;
    QTest::newRow("disabled item passed over") << 10 << QList<int>{} << QList<int>{11} << 12;
    // 13 starts another group, so the step from 12 wraps to 10, finds it hidden and goes on to 11.
    QTest::newRow("hidden group start passed over on wrap") << 12 << QList<int>{10} << QList<int>{} << 11;
    QTest::newRow("nothing else usable answers itself") << 11 << QList<int>{10} << QList<int>{12} << 11;
  }

  void nextGroupItem() {
    QFETCH(int, from);
    QFETCH(QList<int>, hidden);
    QFETCH(QList<int>, disabled);
    QFETCH(int, expected);

    GroupedDialog d;
    // The lookup result is used unchecked, so rows may name only ids the dialog has.
    for (int id : hidden) DialogItem(&d.dialog, id)->hide();
    for (int id : disabled) DialogItem(&d.dialog, id)->setEnabled(false);
    QWidget* next = GetNextDlgGroupItem(&d.dialog, DialogItem(&d.dialog, from));
    QVERIFY(next != nullptr);
    QCOMPARE(DialogId(next), expected);
  }

  void lookupById() {
    GroupedDialog d;
    QWidget* item = DialogItem(&d.dialog, 13);
    QVERIFY(item != nullptr);
    QCOMPARE(qobject_cast<QLabel*>(item)->text(), QStringLiteral("13"));
    QCOMPARE(DialogItem(&d.dialog, 99), nullptr);
    QCOMPARE(DialogId(d.unmarked), -1);
    QCOMPARE(GetNextDlgGroupItem(&d.dialog, d.unmarked), nullptr);
    QCOMPARE(GetNextDlgGroupItem(nullptr, item), nullptr);
  }

  // Template order is the order of marking: neither the order of creation
  // nor raising a control in the stacking order changes it.
  void orderIsMarkingOrder() {
    QWidget dialog;
    auto* second = new QLabel(&dialog);
    auto* first = new QLabel(&dialog);
    auto* third = new QLabel(&dialog);
    SetDialogId(first, 1, true);
    SetDialogId(second, 2);
    SetDialogId(third, 3);
    // Creation order is second, first, third, which would make third follow first. Raising first
    // puts it on top, and in stacking order second, third, first it would be alone in its group
    // and answer itself. Only marking order gives the three results below.
    first->raise();
    QCOMPARE(GetNextDlgGroupItem(&dialog, first), second);
    QCOMPARE(GetNextDlgGroupItem(&dialog, second), third);
    QCOMPARE(GetNextDlgGroupItem(&dialog, third), first);
  }
};

}  // namespace

std::unique_ptr<QObject> MakeDialogControlsTest() { return std::make_unique<DialogControlsTest>(); }

#include "dialog_controls_test.moc"
