// Checks on the port names of the command line, one file per platform
// (posix_port_checks.cpp, win32_port_checks.cpp).
#pragma once

#include <string>

namespace veltaro::cli {

// What a port name leads to, so that two names of one port compare equal:
// the device and inode numbers of the file it names, through links (Linux);
// on Windows the COM name as the system resolves it, with or without
// \\.\, without surrounding spaces and trailing dots, in capitals ("COM9",
// "com9 ", "\\.\COM9." are one port). A name that leads nowhere stands for
// itself.
std::string PortIdentity(const std::string& portName);

// The error of a failed open of the named port, looked at once more where
// the system's answer is ambiguous; otherwise `osError` as it is. On
// Windows "access denied" is what a port held by another program gives,
// but also what the line settings give on a device that opens and is no
// serial port (NUL under Wine): that one becomes ERROR_NOT_SUPPORTED.
int ExplainOpenError(const std::string& portName, int osError);

}  // namespace veltaro::cli
