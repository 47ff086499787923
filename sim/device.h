// A simulated device behind the adapter: it hears the PC's bytes one at a
// time (after the line has echoed them) and answers with bytes of its own.
// Faults let a device misbehave on purpose.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace veltaro::sim {

using Bytes = std::vector<std::uint8_t>;
using VersionBytes = std::array<std::uint8_t, 4>;

// What a device does to its answer to one command byte, for the next `times`
// occurrences of that command (-1: every time).
struct ReplyFault {
  enum class Kind {
    kMissing,    // the device ignores the command: no answer, no state change
    kWrong,      // the answer is replaced by `bytes`
    kTruncated,  // only the first `keep` bytes of the answer are sent
  };
  std::uint8_t command = 0;
  Kind kind = Kind::kMissing;
  int times = -1;
  Bytes bytes;
  int keep = 0;
};

// The device ignores `command` the next `times` times (-1: always).
ReplyFault IgnoreCommand(std::uint8_t command, int times = -1);
// The device answers `command` with `bytes` instead of its own answer.
ReplyFault ReplaceAnswer(std::uint8_t command, Bytes bytes, int times = -1);
// The device sends only the first `keep` bytes of its answer to `command`.
ReplyFault TruncateAnswer(std::uint8_t command, int keep, int times = -1);

// The acknowledge of packet `packet` (0-based, counting packets the device
// has accepted) fails for its first `attempts` deliveries.
struct AckFault {
  enum class Kind { kMissing, kWrong };
  int packet = -1;
  int attempts = 0;
  Kind kind = Kind::kMissing;
  std::uint8_t wrongAck = 0x00;
};

struct DeviceFaults {
  std::vector<ReplyFault> replies;
  AckFault ack;
  // The adapter is pulled out when the device has accepted this many packets
  // (-1: never).
  int unplugAfterPackets = -1;
  // Extra time before the device starts to answer.
  int replyDelayMs = 0;
  // After an upload the device starts its new firmware and hears nothing
  // for this long (a real ESC may take seconds to come back).
  int startUpMs = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // One byte from the PC; appends the device's answer (if any) to `reply`.
  virtual void Receive(std::uint8_t byte, Bytes& reply) = 0;
  // The line's clock when the next bytes arrive.
  void SetTime(std::chrono::nanoseconds now) { now_ = now; }

  // Every packet the device accepted and acknowledged, in order.
  const std::vector<Bytes>& acceptedPackets() const { return accepted_; }
  // The accepted packets laid end to end: compare with the image sent.
  Bytes acceptedBytes() const;
  // Packets accepted since the last upload start.
  int packetsAccepted() const { return static_cast<int>(accepted_.size()); }
  // Number of completed uploads (the device left its receive mode with a
  // new firmware tag found in the data).
  int firmwareUpdates() const { return firmwareUpdates_; }

  DeviceFaults faults;

 protected:
  // Sends the device's normal `answer` to `command` through the reply
  // faults. Returns false when the device is to ignore the command.
  bool Respond(std::uint8_t command, Bytes answer, Bytes& reply);
  // A whole packet has arrived: acknowledges it with `ack` through the
  // acknowledge fault, keeps it when accepted, and empties `packet`.
  bool CompletePacket(Bytes& packet, std::uint8_t ack, Bytes& reply);
  void StartUpload();
  // Finds the firmware tag in what was accepted; sets `software` when found.
  bool FinishUpload(VersionBytes& software);

  std::vector<Bytes> accepted_;
  std::chrono::nanoseconds now_{0};
  // Until then the device is starting up and hears nothing.
  std::chrono::nanoseconds startingUntil_{0};

 private:
  int ackFaultsUsed_ = 0;
  int firmwareUpdates_ = 0;
};

// The tag an image carries inside one record: these 8 ASCII bytes, then the
// four software version bytes of the firmware.
inline constexpr std::array<std::uint8_t, 8> kFirmwareTag = {'V', 'L', 'T', 'R',
                                                            'F', 'W', 'I', 'D'};
std::optional<VersionBytes> FindFirmwareTag(const Bytes& data);

}  // namespace veltaro::sim
