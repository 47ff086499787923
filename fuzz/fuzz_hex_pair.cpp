// HexDigitValue and HexPairValue against the reference: only '0'-'9' and
// 'A'-'F' are digits, and a pair is exactly two of them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "update/firmware_image.h"

using namespace veltaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char c : text) {
    const auto value = HexDigitValue(c);
    FUZZ_CHECK(value.has_value() == fuzz::IsImageHexDigit(c));
    if (value) FUZZ_CHECK(fuzz::Hex(static_cast<std::uint8_t>(*value))[1] == c);
  }
  const auto pair = HexPairValue(text);
  const bool expected = text.size() == 2 && fuzz::IsImageHexDigit(text[0]) && fuzz::IsImageHexDigit(text[1]);
  FUZZ_CHECK(pair.has_value() == expected);
  if (pair) FUZZ_CHECK(fuzz::Hex(*pair) == text);  // decoded byte against the text
  return 0;
}
