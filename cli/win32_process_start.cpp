// The tool's first moment on Windows: the program links statically, so
// main comes at once, and installs the console's stop handler there.
#include "cli/terminal.h"

namespace veltaro::cli {

std::atomic<bool>& StopFlag() {
  static std::atomic<bool> stop{false};
  return stop;
}

}  // namespace veltaro::cli
