// The record walk an upload does (BoxRecordAt from offset 0) against
// CheckBoxRecords: the check passes exactly when the walk tiles the image
// with records that each fit one transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "link/device_commands.h"
#include "update/firmware_image.h"

namespace veltaro::fuzz {

inline void CheckChain(std::span<const std::uint8_t> image) {
  std::size_t offset = 0;
  BoxChainCheck walked = BoxChainCheck::kOk;
  while (offset < image.size()) {
    const auto record = BoxRecordAt(image, offset);
    if (!record) {
      // Fewer than two bytes left, or a length past the end.
      FUZZ_CHECK(image.size() - offset < 2 ||
                 2u + 256u * image[offset] + image[offset + 1] > image.size() - offset);
      walked = BoxChainCheck::kRunsPastEnd;
      break;
    }
    FUZZ_CHECK(record->data() == image.data() + offset);
    FUZZ_CHECK(record->size() == 2u + 256u * image[offset] + image[offset + 1]);
    if (record->size() > static_cast<std::size_t>(cmd::kBoxMaxRecordLength)) {
      walked = BoxChainCheck::kRecordTooLong;
      break;
    }
    offset += record->size();
  }
  FUZZ_CHECK(CheckBoxRecords(image) == walked);
  if (walked == BoxChainCheck::kOk) FUZZ_CHECK(offset == image.size());
}

}  // namespace veltaro::fuzz
