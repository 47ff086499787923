// The ESC image passes against each other and against a reference: the
// line walk, the size pass (EscImageSize), the packets of the lines, and
// the parser's first fault (ParseEscImage: the Intel-HEX record rule)
// against fuzz/intel_hex_reference.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/intel_hex_reference.h"
#include "update/firmware_image.h"
#include "update/packet_plan.h"

using namespace veltaro;

namespace {

// A parser's plan and fault against the reference's first bad line.
void CheckParse(const ImageParse& parse, const fuzz::EscReference& ref, std::size_t sizePass) {
  FUZZ_CHECK(parse.empty == (sizePass == 0));
  if (ref.badLine == 0) {
    FUZZ_CHECK(!parse.fault);
  } else {
    FUZZ_CHECK(parse.fault && parse.fault->line == ref.badLine);
    FUZZ_CHECK(parse.fault->kind == ImageFaultKind::kFormat && !parse.fault->reason.empty());
  }
  FUZZ_CHECK(parse.plan.packetCount() == ref.packets);
  // The plan's packets are the lines' bytes, 0x3A first.
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < parse.plan.packetCount(); ++i) {
    const auto packet = parse.plan.packet(i);
    const std::string& line = ref.lines[i];
    FUZZ_CHECK(packet.size() == (line.size() + 1) / 2 && packet[0] == 0x3A);
    const auto bytes = fuzz::LineBytes(line);
    for (std::size_t b = 0; b < bytes.size(); ++b) FUZZ_CHECK(packet[b + 1] == bytes[b]);
    total += static_cast<std::uint32_t>(packet.size());
  }
  FUZZ_CHECK(parse.plan.totalBytes() == total);
  // A whole image sends exactly what the size pass counted.
  if (!parse.fault) FUZZ_CHECK(total == sizePass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = fuzz::TextMode(bytes);

  // The lines, as text mode splits them.
  const std::vector<std::string> lines = fuzz::Lines(text);
  std::size_t sizePass = 0, count = 0;
  EscLineReader reader(bytes);
  while (const auto line = reader.Next()) {
    FUZZ_CHECK(count < lines.size() && *line == lines[count]);
    ++count;
    sizePass += (line->size() + 1) / 2;
    FUZZ_CHECK(EscLinePacket(*line).has_value() == fuzz::LineFormatOk(*line));
  }
  FUZZ_CHECK(count == lines.size());
  FUZZ_CHECK(EscImageSize(bytes) == sizePass);

  CheckParse(ParseEscImage(bytes), fuzz::CheckEscReference(bytes), sizePass);
  return 0;
}
