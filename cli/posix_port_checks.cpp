// Port names on Linux: device nodes, and the links that lead to them.
#include <sys/stat.h>

#include "cli/port_checks.h"

namespace veltaro::cli {

std::string PortIdentity(const std::string& portName) {
  struct stat info {};
  if (stat(portName.c_str(), &info) != 0) return "name " + portName;
  return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The open's errno already says what the node is (ENOTTY, EISDIR, ENOENT...).
int ExplainOpenError(const std::string&, int osError) { return osError; }

}  // namespace veltaro::cli
