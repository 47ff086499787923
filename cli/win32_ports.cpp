#include <windows.h>

#include "base/text.h"
#include "cli/ports.h"
#include "diagnostics/port_access.h"
#include "link/serial_link.h"
#include "link/win32_port_backend.h"

namespace veltaro::cli {
namespace {

// A port named on the command line ("COM5" or "\\.\COM5"), listed as the
// adapter's port so that the link's adapter search finds it.
class NamedPortBackend final : public PortBackend {
 public:
  explicit NamedPortBackend(std::string name) : name_(ToUtf16(name)) {}
  void ListPorts(PortList& ports) override {
    ports.push_back({u"cli#vid_10c4&pid_ea60#" + name_, u"Serial port (" + name_ + u")"});
  }
  std::unique_ptr<PortHandle> OpenPort(const std::u16string&, int& osError) override {
    osError = 0;
    const std::u16string path = ComPortPath(name_);
    if (path.empty()) return nullptr;
    return OpenWin32Port(path, osError);
  }

 private:
  std::u16string name_;
};

}  // namespace

std::unique_ptr<PortBackend> MakeNamedPortBackend(const std::string& portName) {
  return std::make_unique<NamedPortBackend>(portName);
}

std::vector<std::string> AdapterPortNames() {
  Win32PortBackend backend;
  PortList ports;
  backend.ListPorts(ports);
  std::vector<std::string> names;
  for (const SSerInfo& port : ports) {
    if (MatchesAdapter(port.devicePath)) {
      names.push_back(ToUtf8(PortNameFromFriendlyName(port.friendlyName)));
    }
  }
  return names;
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

std::vector<PortRow> ListPortRows() {
  Win32PortBackend backend;
  PortList ports;
  backend.ListPorts(ports);
  std::vector<PortRow> rows;
  for (const SSerInfo& port : ports) {
    PortRow row;
    row.name = ToUtf8(PortNameFromFriendlyName(port.friendlyName));
    row.description = PortDescription(port.friendlyName);
    ParseUsbIdentity(port.devicePath, row.usbId, row.serial);
    row.adapter = MatchesAdapter(port.devicePath);
    // Windows tells who holds a port only to the one that opens it.
    row.status = "not checked";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> PortServiceNotes() { return {}; }

}  // namespace veltaro::cli
