// The build's bin folder, which holds the shipped catalogue and Firmware
// folder; the test runner sets VELTARO_BIN_DIR.
#pragma once

#include <cstdlib>
#include <string>

namespace veltaro::test {

// With a trailing '/', as an executable's directory; "./" when unset.
inline std::u16string BinDir() {
  const char* dir = std::getenv("VELTARO_BIN_DIR");
  const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/";
  return std::u16string(path.begin(), path.end());
}

}  // namespace veltaro::test
