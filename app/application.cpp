#include "app/application.h"

#include <cstdlib>

#include "app/main_dialog.h"
#include "base/executable_dir.h"
#include "feed/feed_fetcher.h"
#include "presenter/release_feed/release_feed_client.h"

namespace veltaro {

bool CVeltaroPCLinkApp::InitInstance() {
  // The catalogue and images of the set in use: a verified downloaded set
  // newer than the shipped files, else the files beside the program.
  const StartingData start = StartingFeed(feed::MakeSystemFetcher(), ExecutableDirectory());
  CVeltaroPCLinkDlg dialog(ports_, start.folder, start.feed);
  dialog.DoModal();  // its result is not looked at
  return false;
}

bool PrepareWindowSystem(const char* program, std::string& why) {
  // The window is laid out in device pixels: no desktop scale factor.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");

  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool namedPlatform = platform != nullptr && *platform != '\0';
  const bool x11 = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
  const bool wayland =
      std::getenv("WAYLAND_DISPLAY") != nullptr && *std::getenv("WAYLAND_DISPLAY") != '\0';
  if (!namedPlatform && !x11 && !wayland) {
    why = std::string(program) +
          ": no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
          "run it on a desktop, or under xvfb-run.";
    return false;
  }
  return true;
}

}  // namespace veltaro
