#include "win32/application.h"

#include <commctrl.h>

#include <memory>

#include "base/executable_dir.h"
#include "feed/feed_fetcher.h"
#include "presenter/release_feed/release_feed_client.h"
#include "link/system_ports.h"
#include "win32/main_dialog.h"

namespace veltaro {

BOOL CVeltaroPCLinkApp::InitInstance() {
  // The common controls of every class the window uses (version 6, through
  // the manifest).
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  const std::unique_ptr<PortBackend> ports = MakeSystemPortBackend();
  {
    // The catalogue and images of the set in use: a verified downloaded
    // set newer than the shipped files, else the files beside the program.
    const StartingData start = StartingFeed(feed::MakeSystemFetcher(), ExecutableDirectory());
    CVeltaroPCLinkDlg dialog(*ports, start.folder, start.feed);
    dialog.DoModal();  // its result is not looked at
  }  // shutdown: waits for the last upload job, closes the port
  return FALSE;
}

}  // namespace veltaro

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  veltaro::CVeltaroPCLinkApp app;
  app.InitInstance();
  return 0;
}
