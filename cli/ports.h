// The platform's ports as the command-line tool uses them (the system's own
// backend is link/system_ports.h): one that talks through a named port, the
// adapters present, and the rows of the `ports` listing. Why a port cannot
// be had comes from diagnostics/; this only lays it out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/port_access.h"
#include "link/port_backend.h"

namespace veltaro::cli {

// One named port ("/dev/ttyUSB0", "COM5"), listed as the adapter's port: the
// user named it so.
std::unique_ptr<PortBackend> MakeNamedPortBackend(const std::string& portName);
// The names of the adapter ports present, for --all-adapters.
std::vector<std::string> AdapterPortNames();

struct PortRow {
  std::string name;         // what --port takes
  std::string description;  // the USB device's manufacturer and product
  std::string usbId;        // "10c4:ea60"
  std::string serial;
  bool adapter = false;
  PortState status = PortState::kNotChecked;
  std::string advice;       // what to do about the status; empty when free
};

// "free", "in use", "no access", "not checked".
const char* StateWord(PortState state);

// The row of one listed port, with its status as diagnostics found it.
PortRow MakePortRow(const PortInfo& port);
std::vector<PortRow> ListPortRows();

// Notes on adapters plugged in without a port (no driver bound to them),
// and on services known to grab adapters, when they run.
std::vector<std::string> PortServiceNotes();

// Why a plugged-in adapter has no port, when one has none; empty otherwise.
std::string PortlessAdapterNote();

}  // namespace veltaro::cli
