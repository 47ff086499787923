// The ESC and the Program Box as the PC sees them: the probe, the identify
// command, the opening sequences of both uploads and their acknowledged
// packets. Beyond these commands the models are our own invention: an ESC
// frames an image packet by the Intel-HEX length byte that follows the ':',
// a Program Box by the record's two length bytes; a byte that cannot start a
// packet ends the receive mode and is taken as a command.
#pragma once

#include "sim/device.h"

namespace veltaro::sim {

class EscModel final : public Device {
 public:
  EscModel(const VersionBytes& hardware, const VersionBytes& software);

  void Receive(std::uint8_t byte, Bytes& reply) override;

  // The 8 bytes the identify command answers: software 0..3, hardware 4..7.
  Bytes VersionReply() const;
  const VersionBytes& software() const { return software_; }
  bool receiving() const { return state_ == State::kReceiving; }

  // Answer to the probe; 0xFD is the other answer a real ESC may give.
  std::uint8_t probeAnswer;

 private:
  enum class State { kIdle, kStarted, kNine, kReceiving };
  void Command(std::uint8_t byte, Bytes& reply);
  void PacketByte(std::uint8_t byte, Bytes& reply);
  void LeaveReceiving();

  VersionBytes hardware_;
  VersionBytes software_;
  State state_ = State::kIdle;
  Bytes packet_;
};

class BoxModel final : public Device {
 public:
  // The 7 bytes the identify command answers: hardware 0..3, software 2..5
  // (bytes 2 and 3 belong to both), byte 6 unused.
  explicit BoxModel(const std::array<std::uint8_t, 7>& version);

  void Receive(std::uint8_t byte, Bytes& reply) override;

  Bytes VersionReply() const;
  VersionBytes software() const;
  bool receiving() const { return state_ == State::kReceiving; }

 private:
  enum class State { kIdle, kStarted, kReceiving };
  void Command(std::uint8_t byte, Bytes& reply);
  void RecordByte(std::uint8_t byte, Bytes& reply);
  void LeaveReceiving();

  std::array<std::uint8_t, 7> version_;
  State state_ = State::kIdle;
  Bytes record_;
};

}  // namespace veltaro::sim
