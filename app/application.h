// CVeltaroPCLinkApp: the application object. InitInstance runs the main
// window modally over the system's serial ports and ends the program when
// it has ended.
#pragma once

#include <string>

namespace veltaro {

class PortBackend;

class CVeltaroPCLinkApp {
 public:
  explicit CVeltaroPCLinkApp(PortBackend& ports) : ports_(ports) {}
  // Runs the main window; false: the program ends without a further loop.
  bool InitInstance();

 private:
  PortBackend& ports_;
};

// Prepares the process for the window before QApplication exists: device
// pixels unscaled by the desktop's scale factor. Returns false, with a
// message in `why`, when there is no display to show a window on.
bool PrepareWindowSystem(const char* program, std::string& why);

}  // namespace veltaro
