// The running platform's serial ports, for the programs that talk to real
// hardware. Each platform's backend file defines these.
#pragma once

#include <memory>
#include <string>

#include "link/port_backend.h"

namespace veltaro {

// Discovery and opening through the platform's own services.
std::unique_ptr<PortBackend> MakeSystemPortBackend();

// Opens a port that the user named on the command line: a device node on
// Linux (/dev/ttyUSB0, /dev/pts/3), a port name on Windows (COM5 or
// \\.\COM5). Same line settings and error codes as PortBackend::OpenPort.
std::unique_ptr<PortHandle> OpenNamedPort(const std::u16string& name, int& osError);

}  // namespace veltaro
