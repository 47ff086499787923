/*
 * Runs the window's layout and flow tests under one QApplication and exits with 1 if either
 * reports failures.
 */
#include <QApplication>
#include <QTest>

#include "tests/gui/test_suites.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failed = 0;
  for (auto make : {MakeWindowLayoutTest, MakeWindowFlowTest}) {
    const std::unique_ptr<QObject> suite = make();
    failed += QTest::qExec(suite.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
