// In the browser the page sees no process table, no groups and no device
// nodes: what it has is the error of an open (the Web Serial backend's
// ENOENT, EBUSY or EIO) and the error of a port request. Its words say what
// the user can do about them in the browser and in the system below it.
#include <cerrno>

#include "diagnostics/port_access.h"
#include "diagnostics/web_port_request.h"

namespace veltaro {

std::filesystem::path PortDeviceNode(const std::u16string& portName) {
  return std::filesystem::path(portName);
}

std::vector<PortHolder> PortHolders(const std::u16string&, const std::filesystem::path&) {
  return {};
}

std::vector<std::string> PortGrabberNotes(const std::filesystem::path&) { return {}; }

int PortAccessError(const std::u16string&) { return 0; }

std::string PortAccessAdvice(const std::u16string&, int osError, const std::filesystem::path&) {
  switch (osError) {
    case EBUSY:
      return "The adapter's port is open in another tab or window of this browser: close that "
             "one, and this page takes the adapter.";
    case EIO:
      return "The browser could not open the adapter's port: another program may have it open "
             "(close that program), or on Linux your user may not open it (sudo usermod -aG "
             "dialout $USER, then log in again).";
    case ENOENT:
      return "The adapter is gone. Plug it in again; the page finds it by itself.";
    default:
      return {};
  }
}

// The browser lists only adapters it can open: none without a port.
std::string PortlessAdapterAdvice(const std::vector<UsbId>&, const std::filesystem::path&) {
  return {};
}

PortStatus CheckPortStatus(const PortInfo&, const std::filesystem::path&) {
  return {PortState::kNotChecked, {}};
}

bool OpenErrorIsFinal(int osError) { return osError == ENOENT; }

std::string NotASerialDeviceText(int) { return {}; }

std::string PortRequestAdvice(std::string_view errorName) {
  if (errorName == "NotFoundError") {
    return "No adapter was chosen. Press Connect adapter and pick the CP210x; when the list is "
           "empty, plug the adapter in (on Windows its driver must be installed: it then shows "
           "as a COM port in the Device Manager).";
  }
  if (errorName == "SecurityError") {
    return "The browser does not let this page use serial ports: allow them in the site's "
           "settings (the icon left of the address), then press Connect adapter again.";
  }
  if (errorName == "NotAllowedError") {
    return "The browser shows its port chooser only after a click: press Connect adapter again.";
  }
  return "The browser gave the page no port. Press Connect adapter and pick the CP210x.";
}

}  // namespace veltaro
