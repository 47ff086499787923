// The half-duplex line between the PC and the device: every byte the PC
// sends comes back as an echo, and the device hears it and may answer. With
// wire timing on, each byte takes 10 bit times at 19200 baud.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "sim/device.h"

namespace veltaro::sim {

using Nanos = std::chrono::nanoseconds;

// Time one byte takes on the wire at 19200 baud, 8N1.
Nanos ByteTime();

// Bytes that come back to the PC; byte i arrives at start + (i + 1) * byte
// time (all at `start` without wire timing).
struct Emission {
  Bytes bytes;
  Nanos start{0};
};

// A fault of the echo, for the writes it selects: of the writes at least
// `minLength` bytes long, the first `skip` pass untouched, the next `count`
// (-1: all) are hit.
struct EchoFault {
  enum class Kind {
    kNone,
    kMissing,    // the line is dead for the write: no echo, the device hears nothing
    kShort,      // the last byte does not come back
    kCorrupted,  // the first byte comes back inverted
  };
  Kind kind = Kind::kNone;
  int skip = 0;
  int count = -1;
  std::size_t minLength = 1;
};

class Line {
 public:
  bool wireTiming = false;
  EchoFault echoFault;

  // The PC wrote `bytes` at `now`. Feeds them to `device` (which may be
  // null) and returns what comes back, in order of arrival.
  std::vector<Emission> Transmit(const Bytes& bytes, Nanos now, Device* device);

  // Forgets what is on the wire (a purge or a new connection).
  void Reset() { busyUntil_ = Nanos{0}; }

 private:
  // The echo of one write; `delivered` is false when the device hears nothing.
  Bytes Echo(const Bytes& bytes, bool& delivered);

  Nanos busyUntil_{0};
  int selectedWrites_ = 0;
};

}  // namespace veltaro::sim
