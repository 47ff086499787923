// veltaro-sim-pty: serves a simulated ESC or Program Box on a pseudo-terminal
// and prints the path of its slave side, for manual and black-box tests:
//
//   veltaro-sim-pty --esc --wire-timing
//   veltaro-link --port /dev/pts/7 identify esc
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/os_error.h"
#include "link/device_commands.h"
#include "sim/pty_server.h"
#include "sim/sample_devices.h"

namespace {

// A signal handler gets no context argument, so it reaches the server through this pointer.
veltaro::sim::PtyServer* gServer = nullptr;

void OnSignal(int) {
  if (gServer) gServer->Stop();
}

// Returns the exit status for a bad command line, 2, so that main can pass it on; failures to open
// the log or the terminal give 1.
int Usage() {
  std::fputs(
      "usage: veltaro-sim-pty [--esc | --box] [--wire-timing] [--probe-fd]\n"
      "                       [--no-identify] [--no-echo] [--slow MS] [--no-ack N]\n"
      "                       [--start-up MS] [--log FILE]\n"
      "Serves a simulated device on a pseudo-terminal and prints its path.\n"
      "  --esc          an ESC behind the Program Box (default)\n"
      "  --box          the Program Box alone\n"
      "  --wire-timing  each byte takes 10 bit times at 19200 baud\n"
      "  --probe-fd     the ESC answers its probe with 0xFD\n"
      "  --no-identify  the device never answers the identify command\n"
      "  --no-echo      the line is dead: nothing comes back, the device hears nothing\n"
      "  --slow MS      the device waits MS milliseconds before each answer\n"
      "  --no-ack N     the device never acknowledges image packet N (0 first)\n"
      "  --start-up MS  after an upload the device hears nothing for MS milliseconds\n"
      "  --log FILE     log every chunk read from and written to the client\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace veltaro;
  bool box = false, wireTiming = false, probeFd = false, noIdentify = false, noEcho = false;
  int slowMs = 0;
  int startUpMs = 0;
  int noAckPacket = -1;
  const char* logPath = nullptr;
  // Options apply from left to right and the last one wins: "--box --esc" serves an ESC. An option
  // that takes a value fails its test when it is the last argument, and so ends in the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--esc") box = false;
    else if (arg == "--box") box = true;
    else if (arg == "--wire-timing") wireTiming = true;
    else if (arg == "--probe-fd") probeFd = true;
    else if (arg == "--no-identify") noIdentify = true;
    else if (arg == "--no-echo") noEcho = true;
    else if (arg == "--slow" && i + 1 < argc) slowMs = std::atoi(argv[++i]);
    else if (arg == "--no-ack" && i + 1 < argc) noAckPacket = std::atoi(argv[++i]);
    else if (arg == "--start-up" && i + 1 < argc) startUpMs = std::atoi(argv[++i]);
    else if (arg == "--log" && i + 1 < argc) logPath = argv[++i];
    else return Usage();
  }

  std::unique_ptr<sim::Device> device;
  if (box) {
    device = sim::MakeSampleBox();
  } else {
    // Kept under its own type until the probe answer is set, because the Device base has no such
    // member.
    auto esc = sim::MakeSampleEsc();
    if (probeFd) esc->probeAnswer = cmd::kEscProbeReplyAlt;
    device = std::move(esc);
  }
  // Without a count the fault never runs out. An ignored command also leaves the device's turn as
  // it was.
  if (noIdentify) device->faults.replies.push_back(sim::IgnoreCommand(cmd::kIdentify));
  device->faults.replyDelayMs = slowMs;
  device->faults.startUpMs = startUpMs;
  // Stays negative unless the option was given, since 0 is a valid packet number.
  if (noAckPacket >= 0) {
    // Every delivery of that packet goes unanswered, however often it is sent.
    device->faults.ack = {noAckPacket, std::numeric_limits<int>::max(), sim::AckFault::Kind::kMissing};
  }

  // The server takes the device over and the local pointer is null from here on, so the faults
  // have to be set before this.
  sim::PtyServer server(std::move(device), wireTiming);
  // Skips no write and hits every one of at least one byte, without a limit.
  if (noEcho) server.line().echoFault = {sim::EchoFault::Kind::kMissing, 0, -1, 1};
  std::FILE* log = nullptr;
  // Opened before the pseudo-terminal, so an unwritable log ends the program before any path is
  // printed.
  if (logPath) {
    log = std::fopen(logPath, "w");
    if (!log) {
      std::fprintf(stderr, "veltaro-sim-pty: cannot write %s\n", logPath);
      return 1;
    }
    server.SetLog(log);
  }
  int error = 0;
  if (!server.Open(error)) {
    std::fprintf(stderr, "veltaro-sim-pty: cannot create a pseudo-terminal: %s\n",
                 OsErrorText(error).c_str());
    return 1;
  }
  // Set before the handlers are installed, so a signal that reaches OnSignal finds the server.
  gServer = &server;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("%s\n", server.slavePath().c_str());
  // Output to a pipe is buffered, so without the flush a script waiting for the path would not see
  // it while Run is serving.
  std::fflush(stdout);
  server.Run();
  if (log) std::fclose(log);
  return 0;
}
