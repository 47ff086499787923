// The platform's serial ports behind one small interface: list the present
// ports, open one by name. An open port reads exactly n bytes within a
// time-out, writes without a time limit, purges both directions, and closes
// when the handle is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veltaro {

// One present serial port.
struct SSerInfo {
  std::u16string devicePath;    // carries "vid_10c4&pid_ea60" for the adapter
  std::u16string friendlyName;  // description, then the port name as "(COM...)"
};

using PortList = std::vector<SSerInfo>;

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
  // Opens a port by the name cut from its friendly name, configured for
  // 19200 8N1 raw transfer. On failure returns null and sets `osError` (the
  // platform's error code: errno on Linux, GetLastError on Windows; 0 when
  // the name itself was refused).
  virtual std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) = 0;
};

}  // namespace veltaro
