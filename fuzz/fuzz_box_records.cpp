// Any bytes as a decoded Program Box image: the record walk against the
// chain check, at every offset BoxRecordAt may be asked about.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/box_chain.h"

using namespace veltaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  fuzz::CheckChain(image);
  // Out of range offsets give nothing, never a read past the end.
  FUZZ_CHECK(!BoxRecordAt(image, size));
  FUZZ_CHECK(!BoxRecordAt(image, size + 1));
  if (size > 0) FUZZ_CHECK(!BoxRecordAt(image, size - 1));
  return 0;
}
