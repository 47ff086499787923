// The tool's first moment on Linux. The stop handler is installed from the
// executable's .preinit_array: the dynamic loader runs it once every
// library is mapped, before the start-up code of any library and before
// main. From then on a Ctrl-C or a termination request is a stop the tool
// reports (exit 130), never a silent death by the signal (143).
#include "cli/terminal.h"

namespace veltaro::cli {
namespace {

std::atomic<bool> gStop{false};

void InstallBeforeMain(int, char**, char**) {
  InstallStopHandler(gStop);
  KeepRunningWithoutOutput();
}

// Only the executable has a .preinit_array; a library's entry would be
// ignored, so this file is the program's own, never a library's.
__attribute__((section(".preinit_array"), used)) void (*const kBeforeMain)(int, char**, char**) =
    InstallBeforeMain;

}  // namespace

std::atomic<bool>& StopFlag() { return gStop; }

}  // namespace veltaro::cli
