// CPU cost of link supervision's poll tick: the adapter presence check over
// a sysfs tree of 64 ttys (no device kind chosen), with the adapter's port
// among them and with the adapter plugged in without one (the tick then
// also looks through the USB devices for it), and a probe tick against the
// simulated ESC. Prints the median CPU time per tick over several runs
// and what that costs a desktop at one tick every 300 ms.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/session.h"
#include "link/device_commands.h"
#include "link/posix_port_backend.h"
#include "sim/pty_server.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "ui/poll_timer.h"

#include <thread>

namespace veltaro {
namespace {
namespace fs = std::filesystem;

constexpr int kTicksPerRun = 2000;
constexpr int kRuns = 9;

double ThreadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Median CPU microseconds per call of `tick` over kRuns runs.
double MedianMicrosPerTick(const std::function<void()>& tick) {
  std::vector<double> perTick;
  for (int run = 0; run < kRuns; ++run) {
    const double start = ThreadCpuMicros();
    for (int i = 0; i < kTicksPerRun; ++i) tick();
    perTick.push_back((ThreadCpuMicros() - start) / kTicksPerRun);
  }
  std::sort(perTick.begin(), perTick.end());
  return perTick[perTick.size() / 2];
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

// 64 ttys as a desktop has them: virtual consoles, built-in UARTs, and a few
// USB serial converters, one of them the CP210x adapter, listed in
// bus/usb/devices with their interfaces. `adapterPort` false: the adapter
// has no tty (no driver bound to it).
fs::path MakeSysfs(bool adapterPort) {
  const fs::path root = fs::temp_directory_path() / ("veltaro-bench-sysfs-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path tty = root / "class/tty";
  fs::create_directories(tty);
  for (int i = 0; i < 64; ++i) {
    std::string name;
    fs::path device;
    if (i < 4) {
      name = "ttyUSB" + std::to_string(i);
      const fs::path usb = root / "devices/pci0000:00/usb1" / ("1-" + std::to_string(i + 1));
      device = usb / (usb.filename().string() + ":1.0") / name;
      fs::create_directories(device);
      Write(usb / "idVendor", i == 3 ? "10c4" : "0403");
      Write(usb / "idProduct", i == 3 ? "ea60" : "6001");
      Write(usb / "manufacturer", "Maker");
      Write(usb / "product", "USB serial converter");
      Write(usb / "serial", "S" + std::to_string(i));
      const fs::path bus = root / "bus/usb/devices";
      fs::create_directories(bus);
      fs::create_directory_symlink(usb, bus / usb.filename());
      fs::create_directory_symlink(device.parent_path(), bus / device.parent_path().filename());
      if (i == 3 && !adapterPort) {
        fs::remove_all(device);
        continue;
      }
    } else if (i < 36) {
      name = "ttyS" + std::to_string(i - 4);
      device = root / "devices/platform/serial8250" / name;
      fs::create_directories(device);
    } else {
      name = "tty" + std::to_string(i - 36);
      fs::create_directories(root / "devices/virtual/tty" / name);
      fs::create_directory_symlink(root / "devices/virtual/tty" / name, tty / name);
      continue;
    }
    fs::create_directories(tty / name);
    fs::create_directory_symlink(device, tty / name / "device");
  }
  return root;
}

void Report(const char* what, double micros) {
  const double share = micros / (kPollPeriodMs * 1000.0) * 100.0;
  std::printf("%-46s %9.1f us/tick  %7.4f%% of one core at one tick per %d ms\n", what, micros,
              share, kPollPeriodMs);
}

}  // namespace
}  // namespace veltaro

int main() {
  using namespace veltaro;
  std::printf("median of %d runs of %d ticks, thread CPU time\n", kRuns, kTicksPerRun);

  for (const bool adapterPort : {true, false}) {
    const fs::path root = MakeSysfs(adapterPort);
    PosixPortBackend ports(root, root / "dev");
    Session session(ports, {});
    session.Tick();
    Report(adapterPort ? "presence check, 64 ttys (no kind chosen)"
                       : "presence check, 64 ttys, adapter without a port",
           MedianMicrosPerTick([&] { session.Tick(); }));
    fs::remove_all(root);
  }
  {
    PosixPortBackend ports;  // this machine's own /sys
    Session session(ports, {});
    Report("presence check, this machine's /sys", MedianMicrosPerTick([&] { session.Tick(); }));
  }
  {
    sim::SimulatedAdapter adapter;
    adapter.Attach(sim::MakeSampleEsc());
    sim::SimulatedPortBackend ports(adapter);
    Session session(ports, {});
    session.SelectKind(DeviceKind::kEsc);
    session.Tick();  // port open
    session.Tick();  // identified (no catalogue: names stay empty)
    if (session.linkStage() != LinkStage::kIdentified) return 1;
    Report("probe tick, identified ESC (simulator)", MedianMicrosPerTick([&] { session.Tick(); }));
  }
  {
    // The same tick through the real port code, over a pseudo-terminal
    // served from another thread (not counted: thread CPU time).
    sim::PtyServer server(sim::MakeSampleEsc(), /*wireTiming=*/false);
    int error = 0;
    if (!server.Open(error)) return 1;
    std::thread serve([&] { server.Run(); });
    const std::string path = server.slavePath();
    struct OnePort final : PortBackend {
      std::string path;
      void ListPorts(PortList& ports) override {
        ports.push_back({u"pty", u"pty", u"Pseudo-terminal",
                         UsbId{cmd::kAdapterVendorId, cmd::kAdapterProductId, u"bench"}});
      }
      std::unique_ptr<PortHandle> OpenPort(const std::u16string&, int& osError) override {
        return OpenPosixPort(path, osError);
      }
    } ports;
    ports.path = path;
    Session session(ports, {});
    session.SelectKind(DeviceKind::kEsc);
    session.Tick();
    session.Tick();
    if (session.linkStage() != LinkStage::kIdentified) return 1;
    Report("probe tick, identified ESC (pseudo-terminal)", MedianMicrosPerTick([&] { session.Tick(); }));
    server.Stop();
    serve.join();
  }
  return 0;
}
