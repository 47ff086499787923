/*
 * Runs each suite under one QApplication, destroying it before making the next, and exits 1 if any
 * reports failures.
 */
#include <QApplication>
#include <QTest>

#include "tests/widgets/test_suites.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failed = 0;
  for (auto make : {MakeDialogControlsTest, MakeSkinButtonTest, MakeResourcesTest}) {
    const std::unique_ptr<QObject> suite = make();
    failed += QTest::qExec(suite.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
