// Checks a firmware image offline with the upload's own parsers, and says
// where the first fault is: its line (ESC) or byte offset (Program Box).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/device_profile.h"

namespace veltaro::cli {

struct ImageReport {
  bool ok = false;
  std::uint32_t bytes = 0;     // bytes the upload sends
  std::uint32_t packets = 0;   // lines (ESC) or records (Program Box)
  std::string fault;           // the first fault, in words
  int line = 0;                // 1-based line of an ESC fault, 0 when none
  std::int64_t offset = -1;    // byte offset of a Program Box fault in the decoded image
};

// Checks an image's bytes with the checks an update of `profile`'s kind
// makes before it touches the device (PrepareImageBytes): an image with
// nothing to send is refused here as there.
ImageReport CheckImage(const DeviceProfile& profile, std::string_view fileBytes);

// Seconds the image takes on the line at 19200 baud: each byte sent, and
// one acknowledge per packet, at 10 bit times a byte.
double LineSeconds(const ImageReport& report);

}  // namespace veltaro::cli
