// The parts of the port listing that are the same on every platform.
#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "cli/ports.h"

namespace veltaro::cli {

std::string PortDescription(const std::u16string& friendlyName) {
  std::string text = ToUtf8(friendlyName);
  if (const auto at = text.rfind(" (COM"); at != std::string::npos) text.erase(at);
  return text;
}

void ParseUsbIdentity(const std::u16string& devicePath, std::string& usbId, std::string& serial) {
  std::string path = ToUtf8(devicePath);
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  usbId.clear();
  serial.clear();
  const auto vid = lower.find("vid_");
  const auto pid = lower.find("pid_");
  if (vid == std::string::npos || pid == std::string::npos) return;
  usbId = lower.substr(vid + 4, 4) + ":" + lower.substr(pid + 4, 4);
  // The serial number is the next part of the path after the ids.
  const auto start = path.find_first_of("#\\", pid);
  if (start == std::string::npos) return;
  const auto end = path.find_first_of("#\\", start + 1);
  serial = path.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace veltaro::cli
