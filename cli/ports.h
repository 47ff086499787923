// The platform's ports as the command-line tool uses them (the system's
// own backend is link/system_ports.h): one that talks through a named port, the
// adapters present, and the rows of the `ports` listing. One file per
// platform implements it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/port_backend.h"

namespace veltaro::cli {

// One named port ("/dev/ttyUSB0", "COM5"), presented as the adapter's.
std::unique_ptr<PortBackend> MakeNamedPortBackend(const std::string& portName);
// The names of the adapter ports present, for --all-adapters.
std::vector<std::string> AdapterPortNames();

// True when an open that failed with `osError` will fail again the same way
// (no such file, no permission, not a serial device), so waiting is useless.
bool OpenErrorIsFinal(int osError);
// "is not a serial device" when `osError` says the named thing is no port;
// empty otherwise.
std::string NotASerialDeviceText(int osError);

struct PortRow {
  std::string name;         // what --port takes
  std::string description;  // the USB device's manufacturer and product
  std::string usbId;        // "10c4:ea60"
  std::string serial;
  bool adapter = false;
  std::string status;       // "free", "in use", "no access"
  std::string advice;       // what to do about the status; empty when free
};

std::vector<PortRow> ListPortRows();

// A port's description: its friendly name without the port name after it.
std::string PortDescription(const std::u16string& friendlyName);

// Notes on services known to grab adapters, when they run.
std::vector<std::string> PortServiceNotes();

// "10c4:ea60" and the serial number from a port record's device path
// ("usb#vid_10c4&pid_ea60#<serial>#..." or "USB\VID_10C4&PID_EA60\<serial>").
void ParseUsbIdentity(const std::u16string& devicePath, std::string& usbId, std::string& serial);

}  // namespace veltaro::cli
