// veltaro-sim-pty: serves a simulated ESC or Program Box on a pseudo-terminal
// and prints the path of its slave side, for manual and black-box tests:
//
//   veltaro-sim-pty --esc --wire-timing
//   VeltaroPCLinkCli --port /dev/pts/7 --kind esc identify
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/device_commands.h"
#include "link/os_error.h"
#include "sim/pty_server.h"
#include "sim/sample_devices.h"

namespace {

veltaro::sim::PtyServer* gServer = nullptr;

void OnSignal(int) {
  if (gServer) gServer->Stop();
}

int Usage() {
  std::fputs(
      "usage: veltaro-sim-pty [--esc | --box] [--wire-timing] [--probe-fd]\n"
      "                       [--no-identify] [--slow MS]\n"
      "Serves a simulated device on a pseudo-terminal and prints its path.\n"
      "  --esc          an ESC behind the Program Box (default)\n"
      "  --box          the Program Box alone\n"
      "  --wire-timing  each byte takes 10 bit times at 19200 baud\n"
      "  --probe-fd     the ESC answers its probe with 0xFD\n"
      "  --no-identify  the device never answers the identify command\n"
      "  --slow MS      the device waits MS milliseconds before each answer\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace veltaro;
  bool box = false, wireTiming = false, probeFd = false, noIdentify = false;
  int slowMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--esc") box = false;
    else if (arg == "--box") box = true;
    else if (arg == "--wire-timing") wireTiming = true;
    else if (arg == "--probe-fd") probeFd = true;
    else if (arg == "--no-identify") noIdentify = true;
    else if (arg == "--slow" && i + 1 < argc) slowMs = std::atoi(argv[++i]);
    else return Usage();
  }

  std::unique_ptr<sim::Device> device;
  if (box) {
    device = sim::MakeSampleBox();
  } else {
    auto esc = sim::MakeSampleEsc();
    if (probeFd) esc->probeAnswer = cmd::kEscProbeReplyAlt;
    device = std::move(esc);
  }
  if (noIdentify) device->faults.replies.push_back(sim::IgnoreCommand(cmd::kIdentify));
  device->faults.replyDelayMs = slowMs;

  sim::PtyServer server(std::move(device), wireTiming);
  int error = 0;
  if (!server.Open(error)) {
    std::fprintf(stderr, "veltaro-sim-pty: cannot create a pseudo-terminal: %s\n",
                 OsErrorText(error).c_str());
    return 1;
  }
  gServer = &server;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("%s\n", server.slavePath().c_str());
  std::fflush(stdout);
  server.Run();
  return 0;
}
