// The platform's serial ports behind one small interface: list the present
// ports, open one by name. An open port reads exactly n bytes within a
// time-out, writes without a time limit, purges both directions, and closes
// when the handle is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltaro {

// The USB device behind a port, as the system reports it.
struct UsbId {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::u16string serial;  // empty when the device reports none

  bool operator==(const UsbId&) const = default;
};

// One present serial port. Each backend fills it from its own platform's
// sources; nothing downstream parses its texts.
struct PortInfo {
  std::u16string name;         // what OpenPort takes: "COM5", "/dev/ttyUSB0"
  std::u16string node;         // the port as the system reports it: the device
                               // interface path (Windows), the sysfs device (Linux)
  std::u16string description;  // the device's own words ("CP2102 USB to UART Bridge")
  std::optional<UsbId> usb;    // absent when the port is no USB device we know of

  bool operator==(const PortInfo&) const = default;
};

using PortList = std::vector<PortInfo>;

class PortHandle {
 public:
  virtual ~PortHandle() = default;
  // True when exactly `count` bytes arrived within `timeoutMs`. Bytes beyond
  // `count` stay queued for the next read.
  virtual bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) = 0;
  // True when all bytes were written; waits as long as the platform needs.
  virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Discards both queues.
  virtual bool Purge() = 0;
};

class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // Appends one record per present serial port, in a stable order.
  virtual void ListPorts(PortList& ports) = 0;
  // Opens a port by its record's `name`, configured for 19200 8N1 raw
  // transfer. On failure returns null and sets `osError` (the
  // platform's error code: errno on Linux, GetLastError on Windows; 0 when
  // the name itself was refused).
  virtual std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) = 0;
  // Appends the USB ids of the adapters (CP210x) that are plugged in but
  // have no port, because no serial driver is bound to them: on Windows the
  // adapter's driver is not installed; on Linux its driver is missing, or
  // another program (brltty) has taken the device. A backend that cannot
  // tell appends none.
  virtual void ListPortlessAdapters(std::vector<UsbId>& adapters) { (void)adapters; }
};

}  // namespace veltaro
