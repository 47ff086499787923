// The main window's poll timer: link supervision runs once per tick. The id
// names the timer to the toolkit; its period is the core's poll period
// (kPollPeriodMs, core/supervision_timing.h), which the presenter puts in
// the window state.
#pragma once

namespace veltaro {

inline constexpr int kPollTimerId = 1;

}  // namespace veltaro
