// The main window's poll timer: link supervision runs once per tick. The id
// names the timer to the toolkit; the period is also the pace at which the
// command-line tool polls, so both see a device in the same time.
#pragma once

namespace veltaro {

inline constexpr int kPollTimerId = 1;
inline constexpr int kPollPeriodMs = 300;
// Polls a host gives a device to be identified (three seconds): the
// command-line tool before and after an upload, a window after writing an
// image it verifies.
inline constexpr int kIdentifyPolls = 10;

}  // namespace veltaro
