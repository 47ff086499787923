// VeltaroPCLinkDemo: the PC link window over a simulated CP210x adapter with
// an ESC or a Program Box behind it, at the line's real speed, and a second
// window to plug the adapter in and out and to change the device.
#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <string>

#include "app/demo_control.h"
#include "app/main_dialog.h"
#include "app/application.h"
#include "base/executable_dir.h"
#include "feed/feed_fetcher.h"
#include "presenter/release_feed/release_feed_client.h"
#include "sim/demo_hardware.h"

int main(int argc, char** argv) {
  std::string why;
  if (!veltaro::PrepareWindowSystem("VeltaroPCLinkDemo", why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  QApplication application(argc, argv);

  veltaro::sim::DemoHardware hardware;

  const veltaro::StartingData start =
      veltaro::StartingFeed(veltaro::feed::MakeSystemFetcher(), veltaro::ExecutableDirectory());
  veltaro::CVeltaroPCLinkDlg dialog(hardware.ports(), start.folder, start.feed);
  veltaro::DemoControl control(hardware);
  control.move(850, 0);  // beside the main window, which opens at the top left
  control.show();
  // Modal to no other window, so that the hardware window stays usable
  // while the main window runs its loop.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.DoModal();
  return 0;
}
