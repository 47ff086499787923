// The demo's simulated hardware, as both demo programs offer it (the Qt one
// on Linux, the Win32 one on Windows): a CP210x adapter on the real clock
// at the line's real speed, the devices that can be put behind it, and the
// texts of the small window that plugs it in and out. The demo windows draw
// these and forward the operator's choices; they decide nothing else.
#pragma once

#include <cstddef>
#include <memory>

#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"

namespace veltaro::sim {

inline constexpr char16_t kDemoTitle[] = u"Simulated hardware";
inline constexpr char16_t kDemoIntro[] = u"The demo's CP210x adapter and the device behind it.";
inline constexpr char16_t kDemoPlugged[] = u"USB adapter plugged in";
inline constexpr char16_t kDemoDeviceGroup[] = u"Device on the line";
inline constexpr char16_t kDemoNote[] = u"A device attached anew runs its original firmware.";

// A device the window offers to put behind the adapter; `make` null: none.
struct DemoDevice {
  const char16_t* text;
  std::unique_ptr<Device> (*make)();
};

inline const DemoDevice kDemoDevices[] = {
    {u"None", nullptr},
    {u"ESC behind the Program Box (Tempest 60A, V1.0)", [] { return std::unique_ptr<Device>(MakeSampleEsc()); }},
    {u"Program Box alone (Program Box, V2.3)", [] { return std::unique_ptr<Device>(MakeSampleBox()); }},
};
inline constexpr std::size_t kDemoDeviceCount = std::size(kDemoDevices);
// The device behind the adapter when the demo starts: the ESC.
inline constexpr std::size_t kDemoFirstDevice = 1;

class DemoHardware {
 public:
  // Plugged in, with the first device behind it.
  DemoHardware();

  SimulatedAdapter& adapter() { return adapter_; }
  PortBackend& ports() { return ports_; }

  void Plug(bool plugged);
  bool plugged() const { return adapter_.plugged(); }
  // Puts kDemoDevices[index] behind the adapter, new (its original
  // firmware); an index out of the table puts none.
  void Choose(std::size_t index);
  std::size_t chosen() const { return chosen_; }

 private:
  SimulatedAdapter adapter_{ClockMode::kReal};
  SimulatedPortBackend ports_{adapter_};
  std::size_t chosen_ = 0;
};

}  // namespace veltaro::sim
