#include "base/os_error.h"

#include <cstring>

namespace veltaro {

std::string OsErrorText(int error) {
  char buffer[256];
  // The browser's C library has the XSI strerror_r, which fills `buffer`.
  if (strerror_r(error, buffer, sizeof buffer) != 0) return "Unknown error " + std::to_string(error);
  return buffer;
}

}  // namespace veltaro
