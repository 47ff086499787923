/*
 * Logs the bytes that pass on the serial lines, one text line per report, to a stream that several
 * ports can share. ObserverFor hands out an observer bound to a port name; its reports go to
 * TraceSink::Write, which stamps the time, formats the line and writes it under mutex_. The first
 * write error ends the trace and stays readable through WriteError.
 */
#include "cli/trace.h"

#include <cstdio>

#include "cli/terminal.h"

namespace veltaro::cli {
namespace {

class PortObserver final : public LineObserver {
 public:
  PortObserver(TraceSink& sink, std::string port) : sink_(sink), port_(std::move(port)) {}
  void OnLineBytes(LineDirection direction, LineStep step, std::span<const std::uint8_t> bytes,
                   bool complete) override {
    sink_.Write(port_, direction, step, bytes, complete);
  }

 private:
  // Held by reference: the sink has to outlive the observers it hands out.
  TraceSink& sink_;
  std::string port_;
};

}  // namespace

std::string StepName(LineStep step) {
  switch (step.kind) {
    case LineStepKind::kProbe:
      return "probe";
    case LineStepKind::kIdentify:
      return "identify";
    case LineStepKind::kOpening:
      // Indexes count from 0 and are shown from 1, so index 0 reads "opening 1".
      return "opening " + std::to_string(step.index + 1);
    case LineStepKind::kPacket:
      return "packet " + std::to_string(step.index + 1);
    case LineStepKind::kNone:
      break;
  }
  return "-";
}

const char* DirectionName(LineDirection direction) {
  switch (direction) {
    case LineDirection::kToDevice:
      return "PC->device";
    case LineDirection::kEcho:
      return "echo";
    case LineDirection::kFromDevice:
      return "device->PC";
  }
  return "?";
}

std::string FormatTraceLine(double ms, const std::string& port, LineDirection direction,
                            LineStep step, std::span<const std::uint8_t> bytes, bool complete) {
  char head[160];
  // The head is cut at 159 characters, which a long port name can reach; the hex bytes are
  // appended to the string and have no such limit.
  std::snprintf(head, sizeof head, "%10.3f  %s  %-10s  %-10s ", ms, port.c_str(),
                DirectionName(direction), StepName(step).c_str());
  std::string line = head;
  if (!complete) return line + (direction == LineDirection::kToDevice ? " failed" : " time-out");
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : bytes) {
    line += ' ';
    // High half first: 0x3F becomes "3F".
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
  }
  return line;
}

TraceSink::TraceSink(std::FILE* stream) : stream_(stream) {}

std::unique_ptr<LineObserver> TraceSink::ObserverFor(std::string port) {
  return std::make_unique<PortObserver>(*this, std::move(port));
}

void TraceSink::Write(const std::string& port, LineDirection direction, LineStep step,
                      std::span<const std::uint8_t> bytes, bool complete) {
  // Time is taken before the lock, so waiting for another port's write does not distort it, though
  // lines may then land slightly out of time order.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  const std::string line = FormatTraceLine(ms, port, direction, step, bytes, complete);
  std::lock_guard lock(mutex_);
  // Once a line is lost the trace has a hole: nothing more is written to
  // it, and the upload goes on without it.
  if (writeError_ != 0) return;
  writeError_ = WriteText(stream_, line + "\n");
}

int TraceSink::WriteError() {
  std::lock_guard lock(mutex_);
  return writeError_;
}

}  // namespace veltaro::cli
