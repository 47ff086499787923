// Why a serial port cannot be had, in words the user can act on: who holds
// it, what keeps the user out, and which system services are known to take
// USB serial adapters for themselves. The window and the command-line tool
// say these; nothing here decides what the link does.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "link/port_backend.h"

namespace veltaro {

// A process that has the port open.
struct PortHolder {
  int pid = 0;
  std::string program;  // its command name
};

// The device node of a port name as the port backend takes it ("ttyUSB0" is
// /dev/ttyUSB0; an absolute path stays as it is). Windows: the name itself.
std::filesystem::path PortDeviceNode(const std::u16string& portName);

// Processes other than this one with the port's device node open. Linux
// looks through <procRoot>/<pid>/fd; processes it may not look into are
// passed over.
std::vector<PortHolder> PortHolders(const std::u16string& portName,
                                    const std::filesystem::path& procRoot = "/proc");

// Running services known to grab CP210x adapters (brltty, ModemManager),
// each with a sentence on what to do about it.
std::vector<std::string> PortGrabberNotes(const std::filesystem::path& procRoot = "/proc");

// 0 when the user may read and write the port's device node, else the
// errno that an open would meet (EACCES, ENOENT, ...). Opens nothing.
int PortAccessError(const std::u16string& portName);

// Advice for a port that failed to open with `osError` (an errno value):
// the missing permission and how to get it (the dialout group, the udev rule
// the package installs), the process that holds the port, a service that
// grabs adapters. Empty when there is nothing useful to say.
std::string PortAccessAdvice(const std::u16string& portName, int osError,
                             const std::filesystem::path& procRoot = "/proc");

// Advice for adapters that are plugged in but have no port (no serial
// driver bound to them, PortBackend::ListPortlessAdapters): on Windows the
// missing driver and where it comes from; on Linux the driver that is not
// bound and a service that took the device. Empty when `adapters` is.
std::string PortlessAdapterAdvice(const std::vector<UsbId>& adapters,
                                  const std::filesystem::path& procRoot = "/proc");

// Whether a listed port can be had now, without opening it.
enum class PortState {
  kFree,
  kInUse,       // another process has it open
  kNoAccess,    // the user may not open it
  kNotChecked,  // the platform tells only the one that opens it (Windows)
};

struct PortStatus {
  PortState state = PortState::kNotChecked;
  std::string advice;  // what to do about the state; empty when free or unknown
};

PortStatus CheckPortStatus(const PortInfo& port,
                           const std::filesystem::path& procRoot = "/proc");

// True when an open that failed with `osError` will fail again the same way
// (no such file, no permission, not a serial device), so waiting is useless.
bool OpenErrorIsFinal(int osError);

// "is not a serial device" when `osError` says the named thing is no port;
// empty otherwise.
std::string NotASerialDeviceText(int osError);

}  // namespace veltaro
