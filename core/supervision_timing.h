// The pace of link supervision, for every host of a Session: the window's
// poll timer 1, the command-line tool's waits and the page's ticks.
#pragma once

#include "link/device_commands.h"

namespace veltaro {

// One supervision step per period; the command-line tool polls at the
// same pace, so every host sees a device in the same time.
inline constexpr int kPollPeriodMs = 300;
// Polls the command-line tool gives a device to be identified before an
// update (three seconds).
inline constexpr int kIdentifyPolls = 10;
// How long the command-line tool waits for a device to come back after a
// completed upload before it says it did not: a device may take several
// seconds to start its new firmware. A window waits as long as it runs,
// and its device lamp shows the device's state meanwhile.
inline constexpr int kComeBackMs = 60000;
// After a completed upload the device starts its new firmware before it is
// asked who it is.
inline constexpr int kUploadCompletePauseMs = cmd::kUploadCompletePauseMs;

}  // namespace veltaro
