// EscLinePacket on one line: a packet exactly when the line is ':' and
// pairs of hex digits within the length limit, and then the packet is the
// line's bytes (re-encoded, it gives the line back).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "update/firmware_image.h"

using namespace veltaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto packet = EscLinePacket(line);

  bool valid = !line.empty() && line[0] == ':' && line.size() % 2 == 1 && line.size() <= kEscMaxLineLength;
  for (std::size_t i = 1; valid && i < line.size(); ++i) valid = fuzz::IsImageHexDigit(line[i]);
  FUZZ_CHECK(packet.has_value() == valid);
  if (!packet) return 0;

  FUZZ_CHECK(packet->length == (line.size() + 1) / 2);
  FUZZ_CHECK(packet->length <= packet->bytes.size());
  FUZZ_CHECK(packet->bytes[0] == 0x3A);
  std::string text = ":";
  for (std::size_t i = 1; i < packet->length; ++i) text += fuzz::Hex(packet->bytes[i]);
  FUZZ_CHECK(text == line);
  return 0;
}
