// Numeric ids of the main window's controls, as its dialog template numbers
// them. Plain C++: the presenter, every front end and the artwork tool
// address the controls by these.
#pragma once

namespace veltaro {

inline constexpr int kModelCombo = 1000;
inline constexpr int kFirmwareCombo = 1001;
inline constexpr int kVersionLabel = 1002;
inline constexpr int kStatusLine = 1003;
inline constexpr int kSelectButton = 1005;
inline constexpr int kUpdateButton = 1006;
inline constexpr int kAdapterLight = 1007;
inline constexpr int kDeviceLight = 1008;
inline constexpr int kEscRadio = 1009;
inline constexpr int kBoxRadio = 1010;
inline constexpr int kModelLabel = 1011;
inline constexpr int kFirmwareLabel = 1012;

// No entry selected in a selector.
inline constexpr int kNoSelection = -1;

}  // namespace veltaro
