// Serial ports on Linux: discovery from sysfs, device nodes under /dev.
//
// Discovery lists every tty whose device sits on a USB device (a directory
// with idVendor and idProduct somewhere above it) as one PortInfo:
//   name         <devDir>/<tty name>, the device node OpenPort takes
//   node         the tty's device directory in sysfs
//   description  "<manufacturer> <product>" of the USB device
//   usb          idVendor, idProduct and serial of the USB device
//
// An adapter without a port is a USB device under bus/usb/devices with the
// CP210x's ids and no tty below it (its driver missing, or brltty's taken
// it over).
#pragma once

#include <filesystem>

#include "link/port_backend.h"

namespace veltaro {

class PosixPortBackend : public PortBackend {
 public:
  explicit PosixPortBackend(std::filesystem::path sysRoot = "/sys",
                            std::filesystem::path devDir = "/dev");

  void ListPorts(PortList& ports) override;
  // Accepts a device node inside the device directory ("/dev/ttyUSB0") or
  // a name relative to it ("ttyUSB0", "pts/3"); refuses names that leave it.
  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override;
  void ListPortlessAdapters(std::vector<UsbId>& adapters) override;

 private:
  std::filesystem::path sysRoot_;
  std::filesystem::path devDir_;
};

// Opens a device node as a serial port: exclusive (flock and TIOCEXCL), raw
// 8-bit, 19200 8N1, receiver on, modem lines ignored.
std::unique_ptr<PortHandle> OpenPosixPort(const std::filesystem::path& node, int& osError);

}  // namespace veltaro
