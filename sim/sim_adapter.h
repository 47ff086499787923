// An in-process CP210x adapter with a simulated device behind it, and the
// port backend that presents it to a SerialLink. Tests plug and unplug it,
// attach devices and faults, and read back everything the PC wrote.
//
// On the virtual clock a read that would wait moves the clock instead, so
// time-outs cost no real time; on the real clock reads wait for real (the
// demo uses this, with wire timing, to look like the real thing).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "link/port_backend.h"
#include "sim/device.h"
#include "sim/line.h"

namespace veltaro::sim {

enum class ClockMode { kVirtual, kReal };

class SimulatedAdapter {
 public:
  explicit SimulatedAdapter(ClockMode mode = ClockMode::kVirtual);

  // The port name and the record under which the adapter appears: a
  // CP210x on USB.
  static const std::u16string& PortName();
  static PortInfo PortRecord();

  void Plug();
  void Unplug();
  bool plugged() const;
  bool portOpen() const;

  // Puts a device behind the adapter (null: none). The adapter owns it.
  void Attach(std::unique_ptr<Device> device);
  // The attached device. Do not keep the pointer across Attach.
  Device* device();
  template <class Model>
  Model* deviceAs() {
    return dynamic_cast<Model*>(device());
  }

  void SetWireTiming(bool on);
  void SetEchoFault(const EchoFault& fault);

  // The clock: virtual time since construction, or real time since then.
  Nanos Now() const;
  // Moves the virtual clock on (the real clock just sleeps).
  void Advance(Nanos duration);

  // Everything the PC wrote, one entry per write call.
  std::vector<Bytes> writes() const;
  // The same, laid end to end.
  Bytes written() const;
  int purges() const;
  void ClearLog();

  // ---- The port side, used by the simulated backend's handles. ----
  // Each open gets a generation; unplugging ends every open generation.
  bool OpenPort(int& generation);
  void ClosePort(int generation);
  bool PortRead(int generation, std::uint8_t* buffer, std::size_t count, int timeoutMs);
  bool PortWrite(int generation, const std::uint8_t* bytes, std::size_t count);
  bool PortPurge(int generation);

 private:
  struct Arrival {
    std::uint8_t byte;
    Nanos at;
  };
  Nanos NowLocked() const;
  bool Alive(int generation) const { return plugged_ && open_ && generation == generation_; }

  const ClockMode mode_;
  const std::chrono::steady_clock::time_point epoch_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Nanos virtualNow_{0};
  bool plugged_ = true;
  bool open_ = false;
  int generation_ = 0;
  std::unique_ptr<Device> device_;
  Line line_;
  std::deque<Arrival> rx_;
  std::vector<Bytes> writes_;
  int purges_ = 0;
};

class SimulatedPortBackend final : public PortBackend {
 public:
  explicit SimulatedPortBackend(SimulatedAdapter& adapter) : adapter_(adapter) {}

  // Ports that are not the adapter, listed before it (other USB serial
  // devices on the machine); they never open.
  PortList otherPorts;
  // Counts calls, so tests can see that a closed link never reaches here.
  int listCalls = 0;
  int openCalls = 0;
  // When not 0, every open of the adapter's port fails with this errno, as
  // the system refuses a port the user may not open (EACCES).
  int refuseOpen = 0;
  // When set, the plugged-in adapter has no driver: it is not listed as a
  // port, but as an adapter without one (ListPortlessAdapters).
  bool driverMissing = false;

  void ListPorts(PortList& ports) override;
  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override;
  void ListPortlessAdapters(std::vector<UsbId>& adapters) override;

 private:
  SimulatedAdapter& adapter_;
};

}  // namespace veltaro::sim
