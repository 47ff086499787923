// window_picture: the picture of the window for the user's guide
// (docs/images/window.png), taken from the real Qt window on a real X
// display (scripts/window-picture.sh runs it under Xvfb). The window runs
// over the demo's simulated hardware, with ESC chosen, the sample ESC
// identified and a newer firmware picked, as a user about to press UPDATE
// sees it.
//
//   window_picture <output.png>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>

#include <cstdio>

#include "app/main_dialog.h"
#include "base/executable_dir.h"
#include "sim/demo_hardware.h"
#include "ui/control_ids.h"

namespace {

// Runs the window's events until `done` holds or `limitMs` have passed.
template <class Done>
bool RunUntil(Done done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_picture <output.png>\n");
    return 2;
  }
  QApplication application(argc, argv);
  veltaro::sim::DemoHardware hardware;
  veltaro::CVeltaroPCLinkDlg dialog(hardware.ports(), veltaro::ExecutableDirectory());
  if (!dialog.OnInitDialog()) return 1;
  dialog.show();
  dialog.presenter().ChooseKind(veltaro::DeviceKind::kEsc);
  const auto identified = [&] {
    return dialog.session().linkStage() == veltaro::LinkStage::kIdentified;
  };
  if (!RunUntil(identified, 10000)) {
    std::fprintf(stderr, "window_picture: the simulated ESC was not identified\n");
    return 1;
  }
  auto* firmware = static_cast<QComboBox*>(dialog.Item(veltaro::kFirmwareCombo));
  const int newer = firmware->findText("Tempest60A_V1_2");
  if (newer >= 0) firmware->setCurrentIndex(newer);
  // Time for the X server to draw the last change.
  RunUntil([] { return false; }, 500);
  const QPixmap picture = dialog.screen()->grabWindow(dialog.winId());
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "window_picture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
