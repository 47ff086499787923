// The ESC image passes against each other: the line walk, the size pass
// (EscImageSize), the whole-image check (EscImageWellFormed) and the
// packets of the lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "update/firmware_image.h"

using namespace veltaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = fuzz::TextMode(bytes);

  // The lines, as text mode splits them: before each LF; a last line
  // without LF counts, an LF at the very end starts none.
  std::size_t lines = 0, sizePass = 0, packetBytes = 0;
  bool wellFormed = true;
  EscLineReader reader(bytes);
  std::size_t at = 0;  // where the current line starts in `text`
  while (const auto line = reader.Next()) {
    FUZZ_CHECK(at < text.size());
    const std::size_t end = std::min(text.find('\n', at), text.size());
    FUZZ_CHECK(*line == std::string_view(text).substr(at, end - at));
    at = end + 1;
    ++lines;
    sizePass += (line->size() + 1) / 2;
    if (const auto packet = EscLinePacket(*line)) {
      packetBytes += packet->length;  // the bytes the upload will send for it
    } else {
      wellFormed = false;
    }
  }
  FUZZ_CHECK(at >= text.size());  // every character belongs to a line
  FUZZ_CHECK(EscImageSize(bytes) == sizePass);
  FUZZ_CHECK(EscImageWellFormed(bytes) == wellFormed);
  // The size pass counts what the packets send, so an upload of a
  // well-formed image always adds up.
  if (wellFormed) FUZZ_CHECK(packetBytes == sizePass);
  (void)lines;
  return 0;
}
