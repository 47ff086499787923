// VeltaroPCLinkDemo.exe: the PC link window over a simulated CP210x adapter
// with an ESC or a Program Box behind it, at the line's real speed, and a
// second window to plug the adapter in and out and to change the device.
// The same as the Linux demo, drawn with Win32.
#include <windows.h>

#include <commctrl.h>

#include "base/executable_dir.h"
#include "feed/feed_fetcher.h"
#include "presenter/release_feed/release_feed_client.h"
#include "sim/demo_hardware.h"
#include "ui/control_layout.h"
#include "win32/demo_control.h"
#include "win32/main_dialog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  veltaro::sim::DemoHardware hardware;
  {
    const veltaro::StartingData start =
        veltaro::StartingFeed(veltaro::feed::MakeSystemFetcher(), veltaro::ExecutableDirectory());
    veltaro::CVeltaroPCLinkDlg dialog(hardware.ports(), start.folder, start.feed);
    // Beside the main window, which opens at the top left. It belongs to
    // no window, so the main window's modal loop leaves it usable.
    veltaro::DemoControl control(hardware);
    control.Create(veltaro::kClientWidth + 40, 0);
    dialog.DoModal();
  }  // waits for the last upload job
  return 0;
}
