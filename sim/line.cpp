/*
 * Models the shared wire as a single time, busyUntil_, up to which it is occupied. Transmit queues
 * a write behind that time, returns its echo, feeds the device byte by byte and places the answer
 * after the write. Each step moves busyUntil_ on, so transmissions do not overlap.
 */
#include "sim/line.h"

#include <algorithm>

#include "link/device_commands.h"

namespace veltaro::sim {

Nanos ByteTime() {
  // Ten bits at 19200 baud give 520833 ns, with the fraction cut off.
  return Nanos(std::chrono::seconds(cmd::kBitsPerByte)) / cmd::kBaudRate;
}

Bytes Line::Echo(const Bytes& bytes, bool& delivered) {
  delivered = true;
  if (echoFault.kind == EchoFault::Kind::kNone || bytes.size() < echoFault.minLength) return bytes;
  // Counts only writes that are long enough, and only while a fault is set. With skip 1 and count
  // 2, indexes 1 and 2 are hit; Reset does not restart the count.
  const int index = selectedWrites_++;
  if (index < echoFault.skip) return bytes;
  if (echoFault.count >= 0 && index >= echoFault.skip + echoFault.count) return bytes;
  Bytes echo = bytes;
  switch (echoFault.kind) {
    case EchoFault::Kind::kMissing:
      echo.clear();
      delivered = false;
      break;
    case EchoFault::Kind::kShort:
      echo.pop_back();
      break;
    case EchoFault::Kind::kCorrupted:
      echo.front() = static_cast<std::uint8_t>(~echo.front());
      break;
    case EchoFault::Kind::kNone:
      break;
  }
  return echo;
}

std::vector<Emission> Line::Transmit(const Bytes& bytes, Nanos now, Device* device) {
  const Nanos byteTime = wireTiming ? ByteTime() : Nanos{0};
  const Nanos start = std::max(now, busyUntil_);
  std::vector<Emission> out;
  bool delivered = true;
  if (Bytes echo = Echo(bytes, delivered); !echo.empty()) out.push_back({std::move(echo), start});

  // The device hears the bytes as they go out and answers when the line is
  // free again, that is after the PC's last byte.
  Bytes reply;
  if (device && delivered) {
    device->SetTime(start);
    for (std::uint8_t byte : bytes) device->Receive(byte, reply);
  }
  // With wire timing, a two-byte write at 0 occupies the line until 1041666 ns, where an undelayed
  // answer starts.
  busyUntil_ = start + byteTime * static_cast<long>(bytes.size());
  if (!reply.empty()) {
    const Nanos delay = std::chrono::milliseconds(device->faults.replyDelayMs);
    out.push_back({reply, busyUntil_ + delay});
    busyUntil_ += delay + byteTime * static_cast<long>(reply.size());
  }
  return out;
}

}  // namespace veltaro::sim
