// LoadBoxImage against the text it decodes, and the record chain it yields:
// the record walk (BoxRecordAt) against the chain check (CheckBoxRecords).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/box_chain.h"
#include "update/firmware_image.h"

using namespace veltaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = fuzz::TextMode(bytes);
  const BoxImage box = LoadBoxImage(bytes);

  // The first unit of two characters that is no hex pair, if any.
  const std::size_t units = text.size() / 2;
  std::size_t firstBad = units;
  for (std::size_t u = 0; u < units; ++u) {
    if (!fuzz::IsImageHexDigit(text[2 * u]) || !fuzz::IsImageHexDigit(text[2 * u + 1])) {
      firstBad = u;
      break;
    }
  }
  switch (box.outcome) {
    case BoxImageOutcome::kLoaded:
      FUZZ_CHECK(firstBad == units && units <= kBoxImageCapacity);
      FUZZ_CHECK(box.image.size() == units);
      for (std::size_t u = 0; u < units; ++u) FUZZ_CHECK(fuzz::Hex(box.image[u]) == text.substr(2 * u, 2));
      fuzz::CheckChain(box.image);
      break;
    case BoxImageOutcome::kFormatError:
      FUZZ_CHECK(firstBad < units && firstBad <= kBoxImageCapacity);
      break;
    case BoxImageOutcome::kTooLarge:
      FUZZ_CHECK(units > kBoxImageCapacity && firstBad >= kBoxImageCapacity);
      FUZZ_CHECK(box.image.size() <= kBoxImageCapacity);
      break;
  }
  return 0;
}
