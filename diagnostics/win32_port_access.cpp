// Windows has no process table of open ports to look into, and no groups
// or services that take USB serial adapters; what is left is the meaning
// of the error an open met (a GetLastError value).
#include <windows.h>

#include "base/text.h"
#include "diagnostics/port_access.h"

namespace veltaro {

std::filesystem::path PortDeviceNode(const std::u16string& portName) {
  return std::filesystem::path(ToUtf8(portName));
}

std::vector<PortHolder> PortHolders(const std::u16string&, const std::filesystem::path&) {
  return {};
}

std::vector<std::string> PortGrabberNotes(const std::filesystem::path&) { return {}; }

int PortAccessError(const std::u16string&) { return 0; }

std::string PortAccessAdvice(const std::u16string&, int osError, const std::filesystem::path&) {
  switch (osError) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "Another program holds the port. Close that program and try again.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "The port is gone. Check that the USB adapter is plugged in.";
    default:
      return {};
  }
}

// Windows gives a CP210x its COM port through the adapter's driver: a
// CP210x without one has no driver.
std::string PortlessAdapterAdvice(const std::vector<UsbId>& adapters,
                                  const std::filesystem::path&) {
  if (adapters.empty()) return {};
  return "A CP210x USB adapter is plugged in, but Windows gave it no COM port: its driver is "
         "missing. Connect to the internet and plug it in again, so that Windows Update installs "
         "the driver, or install the CP210x VCP driver from Silicon Labs, the adapter chip's "
         "maker.";
}

// Windows tells who holds a port only to the one that opens it.
PortStatus CheckPortStatus(const PortInfo&, const std::filesystem::path&) {
  return {PortState::kNotChecked, {}};
}

bool OpenErrorIsFinal(int osError) {
  switch (osError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return true;
    default:
      return false;  // ERROR_ACCESS_DENIED: another program holds the port, maybe not for long
  }
}

std::string NotASerialDeviceText(int osError) {
  return osError == ERROR_INVALID_FUNCTION || osError == ERROR_NOT_SUPPORTED
             ? "is not a serial device"
             : "";
}

}  // namespace veltaro
