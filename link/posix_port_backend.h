// Serial ports on Linux: discovery from sysfs, device nodes under /dev.
//
// Discovery lists every tty whose device sits on a USB device (a directory
// with idVendor and idProduct somewhere above it) as one SSerInfo record:
//   devicePath    "usb#vid_10c4&pid_ea60#<serial>#<sysfs device path>"
//   friendlyName  "<manufacturer> <product> (COM:<tty name>)"
// The vendor/product text is lower-case hex after the first character, so
// the adapter match rule works unchanged, and the port-name cut of the
// friendly name yields "COM:<tty name>", which OpenPort maps to
// <devDir>/<tty name>. "COM" and parentheses inside the description are
// neutralised so that the cut always lands on the port name.
#pragma once

#include <filesystem>

#include "link/port_backend.h"

namespace veltaro {

class PosixPortBackend : public PortBackend {
 public:
  explicit PosixPortBackend(std::filesystem::path sysRoot = "/sys",
                            std::filesystem::path devDir = "/dev");

  void ListPorts(PortList& ports) override;
  // Accepts "COM:<name>" or a plain "<name>" relative to the device
  // directory ("ttyUSB0", "pts/3"); refuses names that leave it.
  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override;

 private:
  std::filesystem::path sysRoot_;
  std::filesystem::path devDir_;
};

// Opens a device node as a serial port: exclusive (flock and TIOCEXCL), raw
// 8-bit, 19200 8N1, receiver on, modem lines ignored.
std::unique_ptr<PortHandle> OpenPosixPort(const std::filesystem::path& node, int& osError);

}  // namespace veltaro
