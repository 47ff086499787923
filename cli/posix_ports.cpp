/*
 * Finds and describes serial ports on a POSIX system, and offers a backend that lists one named
 * path as the adapter. AdapterPortNames and ListPortRows each take a fresh listing and derive the
 * device node from the port's friendly name; a row's status then comes from the access and holder
 * checks.
 */
#include <cerrno>

#include "base/os_error.h"
#include "base/text.h"
#include "cli/ports.h"
#include "diagnostics/port_access.h"
#include "link/posix_port_backend.h"
#include "link/serial_link.h"

namespace veltaro::cli {
namespace {

// A port named on the command line, listed as the adapter's port so that
// the link's adapter search finds it and opens it by its own path.
class NamedPortBackend final : public PortBackend {
 public:
  explicit NamedPortBackend(std::string path) : path_(std::move(path)) {}
  void ListPorts(PortList& ports) override {
    // For /dev/ttyUSB0 the made-up device path is cli#vid_10c4&pid_ea60#/dev/ttyUSB0, from which
    // ParseUsbIdentity would read 10c4:ea60.
    ports.push_back({u"cli#vid_10c4&pid_ea60#" + ToUtf16(path_),
                     u"Serial port (COM:" + ToUtf16(path_) + u")"});
  }
  // The requested name is ignored: path_ is the one port this backend has.
  std::unique_ptr<PortHandle> OpenPort(const std::u16string&, int& osError) override {
    return OpenPosixPort(path_, osError);
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<PortBackend> MakeNamedPortBackend(const std::string& portName) {
  return std::make_unique<NamedPortBackend>(portName);
}

std::vector<std::string> AdapterPortNames() {
  PosixPortBackend backend;
  PortList ports;
  backend.ListPorts(ports);
  std::vector<std::string> names;
  for (const SSerInfo& port : ports) {
    if (!MatchesAdapter(port.devicePath)) continue;
    names.push_back(PortDeviceNode(PortNameFromFriendlyName(port.friendlyName)).string());
  }
  return names;
}

// EBUSY yields false, as does every other errno value not listed here.
bool OpenErrorIsFinal(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTTY:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:
    case ENODEV:
      return true;
    default:
      return false;
  }
}

std::string NotASerialDeviceText(int osError) {
  return osError == ENOTTY || osError == EISDIR ? "is not a serial device" : "";
}

std::vector<PortRow> ListPortRows() {
  PosixPortBackend backend;
  PortList ports;
  backend.ListPorts(ports);
  std::vector<PortRow> rows;
  for (const SSerInfo& port : ports) {
    PortRow row;
    const std::u16string portName = PortNameFromFriendlyName(port.friendlyName);
    row.name = PortDeviceNode(portName).string();
    row.description = PortDescription(port.friendlyName);
    ParseUsbIdentity(port.devicePath, row.usbId, row.serial);
    row.adapter = MatchesAdapter(port.devicePath);
    const auto holders = PortHolders(portName);
    // Access is judged before holders, so a port that is both barred and held shows as no access.
    if (const int error = PortAccessError(portName); error != 0) {
      row.status = "no access";
      row.advice = PortAccessAdvice(portName, error);
    } else if (!holders.empty()) {
      row.status = "in use";
      // PortAccessError gave 0 here, so EBUSY is passed in to ask for the advice on a held port.
      row.advice = PortAccessAdvice(portName, EBUSY);
    } else {
      row.status = "free";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> PortServiceNotes() { return PortGrabberNotes(); }

}  // namespace veltaro::cli
