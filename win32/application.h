// CVeltaroPCLinkApp: the application object. InitInstance runs the main
// window modally over the system's serial ports and ends the program when
// the window has ended.
#pragma once

#include <windows.h>

namespace veltaro {

class CVeltaroPCLinkApp {
 public:
  // Runs the main window; FALSE: the program ends without a further loop.
  BOOL InitInstance();
};

}  // namespace veltaro
