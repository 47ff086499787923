// The two values that say where link supervision stands: the device kind
// the operator chose, and how far the link to that device has come.
#pragma once

namespace veltaro {

// DeviceKind
inline constexpr int kKindNone = 0;
inline constexpr int kKindEsc = 1;
inline constexpr int kKindBox = 2;

// LinkStage
inline constexpr int kStageClosed = 0;      // no port open
inline constexpr int kStageOpen = 1;        // port open, device not identified
inline constexpr int kStageIdentified = 2;  // device identified; uploads need this

}  // namespace veltaro
