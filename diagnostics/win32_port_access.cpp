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

}  // namespace veltaro
