// Serial ports on Windows: discovery through the device setup services,
// ports opened as \\.\COMn.
//
// Discovery reads every present device interface of the COM-port interface
// class as a row {devicePath, friendlyName} and turns it into a PortInfo
// here, by Windows' own rules:
//   - a device without a friendly name is not listed;
//   - name: the friendly name from its first "COM" (or its start when there
//     is none) up to, not including, the first ")" after it; empty when no
//     ")" follows, so that the open fails and the search goes on;
//   - description: the friendly name without its " (COM...)" tail;
//   - node: the interface path as reported ("\\?\usb#vid_10c4&pid_ea60#
//     <serial>#{86e0d1e0-...}" for a CP210x);
//   - usb: the CP210x's ids only when the path holds "vid_10c4&pid_ea60"
//     spelled exactly so (lower case) after its first character; other
//     devices' ids from a lower-case "vid_hhhh&pid_hhhh" (or "+") likewise;
//     the serial number is the path's part after the ids.
// An adapter without a port is a present USB device whose instance id is
// "USB\VID_10C4&PID_EA60\<serial>" (any case) and whose serial number no
// listed adapter port has: Windows gives it no COM port, since its driver
// is not installed.
// The calls into the setup services sit behind ComPortDeviceSource, so that
// tests can feed device rows of their own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/port_backend.h"

namespace veltaro {

// One present COM-port device interface as the setup services report it.
struct ComPortDeviceRow {
  std::u16string devicePath;
  // Absent when the device has no friendly name; such a device is not
  // listed, since the port name is cut from it.
  std::optional<std::u16string> friendlyName;
};

class ComPortDeviceSource {
 public:
  virtual ~ComPortDeviceSource() = default;
  // The present COM-port interfaces in the order the platform enumerates
  // them; empty when the set cannot be had.
  virtual std::vector<ComPortDeviceRow> PresentComPorts() = 0;
  // The device instance ids of the present USB devices
  // ("USB\VID_10C4&PID_EA60\0001"), in the order the platform enumerates
  // them; none when the set cannot be had.
  virtual std::vector<std::u16string> PresentUsbDevices() { return {}; }
};

// The real source: SetupDiGetClassDevsW over GUID_DEVINTERFACE_COMPORT.
class SetupDiComPortSource final : public ComPortDeviceSource {
 public:
  std::vector<ComPortDeviceRow> PresentComPorts() override;
  // SetupDiGetClassDevsW over the USB enumerator, every class.
  std::vector<std::u16string> PresentUsbDevices() override;
};

class Win32PortBackend : public PortBackend {
 public:
  // Lists the ports of `source`; the setup services when none is given.
  explicit Win32PortBackend(std::unique_ptr<ComPortDeviceSource> source = nullptr);

  void ListPorts(PortList& ports) override;
  // Opens "\\.\" + `portName`. Accepts "COM5" and "\\.\COM5"; refuses
  // (osError 0) an empty name and names that hold a path separator.
  // osError is a GetLastError value.
  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override;
  void ListPortlessAdapters(std::vector<UsbId>& adapters) override;

 private:
  std::unique_ptr<ComPortDeviceSource> source_;
};

// Opens `path` (such as \\.\COM5) as a serial port: exclusively (share
// mode 0, so a port that another program holds fails to open), for
// overlapped I/O, at 19200 baud, 8 data bits, no parity, 1 stop bit, every
// other line setting as the driver had it; both queues purged. osError is a
// GetLastError value.
std::unique_ptr<PortHandle> OpenWin32Port(std::u16string_view path, int& osError);

// The path CreateFileW takes for a port name: "\\.\" + the name, the name
// taken as it is when it already carries the prefix. Empty when the name
// is empty or holds '\', '/' or NUL, so that no other device or file is
// reached through a port name.
std::u16string ComPortPath(std::u16string_view portName);

}  // namespace veltaro
