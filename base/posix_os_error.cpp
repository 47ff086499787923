#include "base/os_error.h"

#include <cstring>

namespace veltaro {

std::string OsErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in `buffer`.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace veltaro
