// The pace of link supervision, for every host of a Session: the window's
// poll timer 1, the command-line tool's waits and the page's ticks.
#pragma once

#include "link/device_commands.h"

namespace veltaro {

// One supervision step per period; the command-line tool polls at the
// same pace, so every host sees a device in the same time.
inline constexpr int kPollPeriodMs = 300;
// Polls a host gives a device to be identified (three seconds): the
// command-line tool before and after an upload, a window after writing an
// image it verifies.
inline constexpr int kIdentifyPolls = 10;
// After a completed upload the device starts its new firmware before it is
// asked who it is.
inline constexpr int kUploadCompletePauseMs = cmd::kUploadCompletePauseMs;

}  // namespace veltaro
