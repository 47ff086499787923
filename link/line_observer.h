// What a watcher of the line sees: every byte in its direction, tagged with
// the step of the conversation it belongs to, and the line's health counts.
// A SerialLink without an observer only fills in the counts.
#pragma once

#include <cstdint>
#include <span>

namespace veltaro {

enum class LineDirection {
  kToDevice,    // written by the PC
  kEcho,        // the PC's own bytes, read back from the half-duplex line
  kFromDevice,  // the device's reply
};

enum class LineStepKind { kNone, kProbe, kIdentify, kOpening, kPacket };

// The step a byte belongs to: the probe, the identify command, opening step
// `index` (0-based) or packet `index` (0-based) of an upload.
struct LineStep {
  LineStepKind kind = LineStepKind::kNone;
  int index = 0;
};

// Counted on every run, whether anyone watches or not; no decision of the
// link or the uploads depends on them.
struct LineHealth {
  int echoMismatches = 0;  // echoes that came back whole but differ from what was sent
  int retries = 0;         // attempts beyond the first of an opening step or a packet
};

class LineObserver {
 public:
  virtual ~LineObserver() = default;
  // `bytes` moved in `direction` during `step`. A read that timed out or
  // failed reports `complete` false, with no bytes.
  virtual void OnLineBytes(LineDirection direction, LineStep step,
                           std::span<const std::uint8_t> bytes, bool complete) = 0;
};

}  // namespace veltaro
