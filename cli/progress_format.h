// Texts of upload progress, free of any output: the redrawn line of a
// terminal, the plain line of a log, and when a plain line is due.
#pragma once

#include <cstdint>
#include <string>

namespace veltaro::cli {

struct ProgressState {
  std::uint32_t sent = 0;
  std::uint32_t total = 0;
  std::int64_t elapsedMs = 0;  // since the first packet went out
};

// Bytes per second so far; 0 before any time has passed.
double ProgressRate(const ProgressState& state);

// "<label> [#######.....]  42%  13.4/32.0 KiB  1.9 KiB/s  0:10 left", cut to
// `width` columns; the bar takes what the rest leaves (at least 10).
std::string FormatProgressLine(const std::string& label, const ProgressState& state, int width);

// "<label> 40% (13107 of 32768 bytes)".
std::string FormatPlainProgress(const std::string& label, const ProgressState& state);

// The tenth of the way reached (0..10). A plain line is due when it is
// above the last one shown.
int ProgressDecile(const ProgressState& state);

// "1:05" or "12:00:03"-style minutes and seconds.
std::string FormatDuration(std::int64_t seconds);

}  // namespace veltaro::cli
