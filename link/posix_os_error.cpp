/*
 * Turns an errno value into the system's text for it and, for permission, busy and missing-device
 * codes, into advice on opening the port.
 */
#include "link/os_error.h"

#include <cerrno>
#include <cstring>

namespace veltaro {

std::string OsErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in `buffer`.
  return strerror_r(error, buffer, sizeof buffer);
}

std::string PortOpenAdvice(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "No permission to open the serial port. Add your user to the 'dialout' group "
             "(sudo usermod -aG dialout $USER, then log in again) or install a udev rule "
             "that grants access to the CP210x adapter (10c4:ea60).";
    // EBUSY comes from a port held with TIOCEXCL, EWOULDBLOCK from OpenPosixPort's non-blocking
    // flock when another program has the lock.
    case EBUSY:
    case EWOULDBLOCK:
      return "The serial port is in use by another program. Close that program and try again.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "The serial port is gone. Check that the USB adapter is plugged in.";
    default:
      return {};
  }
}

}  // namespace veltaro
