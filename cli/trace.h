// The byte trace: every byte on the line with its direction, the time since
// the trace began and the step it belongs to. Only made when asked for; a
// link without it pays nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "link/line_observer.h"

namespace veltaro::cli {

// "probe", "identify", "opening 2", "packet 17" (steps and packets counted
// from 1); "-" when no step is set.
std::string StepName(LineStep step);

// "PC->device", "echo", "device->PC".
const char* DirectionName(LineDirection direction);

// One line of the trace, without its line break:
//   "<ms>  <port>  <direction>  <step>  <hex bytes>"
// with the milliseconds to three decimals; a read that did not complete
// shows "time-out" instead of bytes.
std::string FormatTraceLine(double ms, const std::string& port, LineDirection direction,
                            LineStep step, std::span<const std::uint8_t> bytes, bool complete);

// Writes the trace of one or more links into one stream; each adapter's
// link gets an observer that names its port. Every write is checked; the
// first failure is kept for the caller to report, and ends the trace (the
// link goes on).
class TraceSink {
 public:
  explicit TraceSink(std::FILE* stream);
  std::unique_ptr<LineObserver> ObserverFor(std::string port);
  void Write(const std::string& port, LineDirection direction, LineStep step,
             std::span<const std::uint8_t> bytes, bool complete);
  // 0 while every line went through, else the errno value of the first
  // that did not.
  int WriteError();

 private:
  std::FILE* stream_;
  std::mutex mutex_;
  int writeError_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace veltaro::cli
