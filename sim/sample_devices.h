// The simulator's built-in devices. The shipped product catalogue lists
// them, so the demo identifies them by name.
#pragma once

#include <memory>

#include "sim/device_models.h"

namespace veltaro::sim {

// "Tempest 60A" running "V1.0".
inline constexpr VersionBytes kSampleEscHardware = {0x56, 0x45, 0x01, 0x3C};
inline constexpr VersionBytes kSampleEscSoftware = {0x45, 0x3C, 0x01, 0x00};

// "Program Box" running "V2.3": hardware 50 42 01 00,
// software 01 00 02 03.
inline constexpr std::array<std::uint8_t, 7> kSampleBoxVersion = {0x50, 0x42, 0x01, 0x00,
                                                                  0x02, 0x03, 0x00};

inline std::unique_ptr<EscModel> MakeSampleEsc() {
  return std::make_unique<EscModel>(kSampleEscHardware, kSampleEscSoftware);
}

inline std::unique_ptr<BoxModel> MakeSampleBox() {
  return std::make_unique<BoxModel>(kSampleBoxVersion);
}

}  // namespace veltaro::sim
