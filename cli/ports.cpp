// The tool's view of the ports, the same on every platform: the system's
// backend lists them, diagnostics/ tells whether each can be had.
#include "cli/ports.h"

#include <cstdio>

#include "base/text.h"
#include "cli/port_checks.h"
#include "diagnostics/port_access.h"
#include "link/device_commands.h"
#include "link/serial_link.h"
#include "link/system_ports.h"

namespace veltaro::cli {
namespace {

// A port named on the command line. The user said it is the adapter's, so
// it is listed with the adapter's USB ids and the link's adapter search
// opens it by its own name.
class NamedPortBackend final : public PortBackend {
 public:
  explicit NamedPortBackend(std::u16string name) : name_(std::move(name)) {}
  void ListPorts(PortList& ports) override {
    ports.push_back({name_, name_, u"Serial port",
                     UsbId{cmd::kAdapterVendorId, cmd::kAdapterProductId, {}}});
  }
  std::unique_ptr<PortHandle> OpenPort(const std::u16string&, int& osError) override {
    auto port = OpenNamedPort(name_, osError);
    if (!port) osError = ExplainOpenError(ToUtf8(name_), osError);
    return port;
  }

 private:
  std::u16string name_;
};

}  // namespace

const char* StateWord(PortState state) {
  switch (state) {
    case PortState::kFree:
      return "free";
    case PortState::kInUse:
      return "in use";
    case PortState::kNoAccess:
      return "no access";
    case PortState::kNotChecked:
      break;
  }
  return "not checked";
}

namespace {

PortList PresentPorts() {
  PortList ports;
  MakeSystemPortBackend()->ListPorts(ports);
  return ports;
}

}  // namespace

std::unique_ptr<PortBackend> MakeNamedPortBackend(const std::string& portName) {
  return std::make_unique<NamedPortBackend>(ToUtf16(portName));
}

std::vector<std::string> AdapterPortNames() {
  std::vector<std::string> names;
  for (const PortInfo& port : PresentPorts()) {
    if (IsAdapter(port)) names.push_back(ToUtf8(port.name));
  }
  return names;
}

PortRow MakePortRow(const PortInfo& port) {
  PortRow row;
  row.name = ToUtf8(port.name);
  row.description = ToUtf8(port.description);
  if (port.usb) {
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", port.usb->vid, port.usb->pid);
    row.usbId = id;
    row.serial = ToUtf8(port.usb->serial);
  }
  row.adapter = IsAdapter(port);
  PortStatus status = CheckPortStatus(port);
  row.status = status.state;
  row.advice = std::move(status.advice);
  return row;
}

std::vector<PortRow> ListPortRows() {
  std::vector<PortRow> rows;
  for (const PortInfo& port : PresentPorts()) rows.push_back(MakePortRow(port));
  return rows;
}

std::string PortlessAdapterNote() {
  std::vector<UsbId> adapters;
  MakeSystemPortBackend()->ListPortlessAdapters(adapters);
  return PortlessAdapterAdvice(adapters);
}

std::vector<std::string> PortServiceNotes() {
  std::vector<std::string> notes;
  const std::string portless = PortlessAdapterNote();
  if (!portless.empty()) notes.push_back(portless);
  for (std::string& note : PortGrabberNotes()) {
    // The note on the adapter may name the service already.
    if (portless.find(note) == std::string::npos) notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace veltaro::cli
