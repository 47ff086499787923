// An independent reading of the two sample image formats, for tests: ESC
// images as Intel HEX lines, Program Box images as hex text decoding to a
// chain of length-prefixed records. Each reader checks every rule it can and
// returns the data of each record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltaro::testing {

struct ImageReading {
  bool ok = false;
  std::string error;                               // the first rule broken
  std::vector<std::vector<std::uint8_t>> records;  // data bytes of each data record
  std::size_t dataBytes = 0;
};

ImageReading ReadEscImage(std::string_view text);
ImageReading ReadBoxImage(std::string_view text);

// The four version bytes after the tag, when the tag with its bytes lies
// inside exactly one record and nowhere else.
std::optional<std::array<std::uint8_t, 4>> FindVersionTag(const ImageReading& image);

}  // namespace veltaro::testing
