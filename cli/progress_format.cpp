/*
 * Computes percentages, rates and remaining time from byte counts and lays them out as text.
 * Nothing is kept between calls, so the caller decides when a line is due and where it goes.
 * Percent serves both line formats and ProgressDecile, which keeps their steps in agreement.
 */
#include "cli/progress_format.h"

#include <algorithm>
#include <cstdio>

namespace veltaro::cli {
namespace {

// Rounds down, so 100 appears only once sent reaches total. The product needs 64 bits: 50,000,000
// times 100 is past the 32-bit limit.
int Percent(const ProgressState& state) {
  if (state.total == 0) return 0;
  return static_cast<int>(std::uint64_t{state.sent} * 100 / state.total);
}

std::string KiB(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / 1024.0);
  return text;
}

}  // namespace

double ProgressRate(const ProgressState& state) {
  // Avoids a division by zero; the 0.0 also makes FormatProgressLine leave out the time left.
  if (state.elapsedMs <= 0) return 0.0;
  return state.sent * 1000.0 / static_cast<double>(state.elapsedMs);
}

std::string FormatDuration(std::int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string FormatProgressLine(const std::string& label, const ProgressState& state, int width) {
  const int percent = Percent(state);
  const double rate = ProgressRate(state);
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " %3d%%  %s/%s KiB  %s KiB/s", percent,
                KiB(state.sent).c_str(), KiB(state.total).c_str(), KiB(rate).c_str());
  std::string tail = numbers;
  if (rate > 0.0 && state.sent < state.total) {
    // The unsigned subtraction cannot wrap, as sent is below total here. Adding 0.5 rounds to the
    // nearest second: 5000 bytes at 2000 a second take 2.5, shown as 0:03.
    const auto left = static_cast<std::int64_t>((state.total - state.sent) / rate + 0.5);
    tail += "  " + FormatDuration(left) + " left";
  } else if (state.total > 0 && state.sent >= state.total) {
    tail += "  done";
  }
  // The 3 counts the space and two brackets around the bar. Width 79, a label of 12 and a tail of
  // 40 leave 24.
  const int room = width - static_cast<int>(label.size()) - static_cast<int>(tail.size()) - 3;
  const int barWidth = std::max(10, room);
  const int filled = state.total == 0
                         ? 0
                         : static_cast<int>(std::uint64_t{state.sent} * static_cast<unsigned>(barWidth) /
                                            state.total);
  std::string line = label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]" + tail;
  // Cuts the line when the minimum bar of 10 overruns the width; a width of 0 or less means no
  // cut.
  if (width > 0 && static_cast<int>(line.size()) > width) line.resize(static_cast<std::size_t>(width));
  return line;
}

std::string FormatPlainProgress(const std::string& label, const ProgressState& state) {
  char text[96];
  std::snprintf(text, sizeof text, " %d%% (%u of %u bytes)", Percent(state), state.sent,
                state.total);
  return label + text;
}

int ProgressDecile(const ProgressState& state) { return Percent(state) / 10; }

}  // namespace veltaro::cli
