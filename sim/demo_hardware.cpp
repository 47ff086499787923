/*
 * Sets up the demo's adapter and swaps the device behind it, with wire timing switched on before
 * the first device is attached.
 */
#include "sim/demo_hardware.h"

namespace veltaro::sim {

DemoHardware::DemoHardware() {
  adapter_.SetWireTiming(true);
  Choose(kDemoFirstDevice);
}

void DemoHardware::Plug(bool plugged) { plugged ? adapter_.Plug() : adapter_.Unplug(); }

void DemoHardware::Choose(std::size_t index) {
  const bool known = index < kDemoDeviceCount && kDemoDevices[index].make != nullptr;
  // An index past the table is recorded as 0, the "None" row, which matches the null device
  // attached below.
  chosen_ = index < kDemoDeviceCount ? index : 0;
  adapter_.Attach(known ? kDemoDevices[index].make() : nullptr);
}

}  // namespace veltaro::sim
