// Checks a firmware image offline with the upload's own parsers, and says
// where the first fault is: its line (ESC) or byte offset (Program Box).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_state.h"

namespace veltaro::cli {

struct ImageReport {
  bool ok = false;
  int kind = kKindNone;        // kKindEsc for .eup, kKindBox for .xup
  std::uint32_t bytes = 0;     // bytes the upload sends
  std::uint32_t packets = 0;   // lines (ESC) or records (Program Box)
  std::string fault;           // the first fault, in words
  int line = 0;                // 1-based line of an ESC fault, 0 when none
  std::int64_t offset = -1;    // byte offset of a Program Box fault in the decoded image
};

// The device kind an image file name is for, by its extension; kKindNone
// for any other.
int ImageKindOf(std::string_view fileName);

// Checks an image's bytes as the upload of `kind` would before sending.
ImageReport CheckImage(int kind, std::string_view fileBytes);

// Seconds the image takes on the line at 19200 baud: each byte sent, and
// one acknowledge per packet, at 10 bit times a byte.
double LineSeconds(const ImageReport& report);

}  // namespace veltaro::cli
