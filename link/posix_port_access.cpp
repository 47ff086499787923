/*
 * Joins port name, system error text and advice into one line, wording permission errors here and
 * leaving the rest to PortOpenAdvice.
 */
#include "link/port_access.h"

#include <cerrno>

#include "link/os_error.h"
#include "link/text.h"

namespace veltaro {

std::string PortAccessAdvice(const std::u16string& portName, int osError) {
  std::string port = ToUtf8(portName);
  // "COM:/dev/ttyUSB0" becomes "/dev/ttyUSB0"; "COM5" stays whole.
  if (port.rfind("COM:", 0) == 0) port.erase(0, 4);
  std::string line = "Cannot open the adapter's port " + port + ": " + OsErrorText(osError) + ".";
  std::string advice;
  if (osError == EACCES || osError == EPERM) {
    advice = "Add your user to the 'dialout' group (sudo usermod -aG dialout $USER, then log in "
             "again) or install the package's udev rule (60-veltaro-pclink.rules) and plug the "
             "adapter in again.";
  } else {
    advice = PortOpenAdvice(osError);
  }
  // Without advice, as for EIO, the line ends after the system's text.
  if (!advice.empty()) line += " " + advice;
  return line;
}

}  // namespace veltaro
