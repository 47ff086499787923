// The ESC and the Program Box as the PC sees them, as strict as the device
// command table: each model is a table of the commands it answers and the
// turn it must be in to answer them, so the identify command gets the
// version bytes only right after a good probe, the Program Box's 0xD7 gets
// 0xD8 only after 0xD6 in its opening steps, and anything out of turn gets
// no answer at all. Beyond these commands the models are our own
// invention: an ESC frames an image packet by the Intel-HEX length byte
// that follows the ':', a Program Box by the record's two length bytes; a
// byte that cannot start a packet ends the receive mode and is taken as a
// command.
#pragma once

#include <span>

#include "sim/device.h"

namespace veltaro::sim {

// Where a device is in its conversation with the PC: which command it has
// just answered.
enum class Turn {
  kIdle,       // nothing answered yet, or the last command was out of turn
  kProbed,     // the probe was answered: the identify command may follow
  kStarted,    // the upload start was answered (Program Box)
  kNine,       // the ESC answered '9' of its opening
  kReceiving,  // the opening is done: image packets follow
  kAnyTurn,    // in a rule: whatever the turn (but receiving)
};

// What a device answers to one command.
enum class AnswerKind {
  kProbe,    // the model's probe answer
  kVersion,  // the version bytes
  kFixed,    // the one byte `fixed`
};

// One row of a model's command table: in turn `when`, `command` gets the
// answer and moves the device to `next`.
struct CommandRule {
  Turn when;
  std::uint8_t command;
  AnswerKind answer;
  std::uint8_t fixed;
  Turn next;
};

// A device that answers by a command table and takes image packets once
// its opening is done. The models differ in their table, their answers and
// how they frame a packet.
class TableDevice : public Device {
 public:
  void Receive(std::uint8_t byte, Bytes& reply) final;
  bool receiving() const { return turn_ == Turn::kReceiving; }
  Turn turn() const { return turn_; }

 protected:
  virtual std::span<const CommandRule> Rules() const = 0;
  virtual Bytes ProbeAnswer() const = 0;
  virtual Bytes VersionAnswer() const = 0;
  // One byte while receiving. A byte that cannot start a packet is handed
  // back (false): the receive mode ends and the byte is taken as a command.
  virtual bool PacketByte(std::uint8_t byte, Bytes& reply) = 0;
  // The receive mode ends: the model takes the firmware it was given.
  virtual void TakeFirmware(const VersionBytes& software) = 0;
  // Ends the receive mode (a model whose image says where it ends).
  void LeaveReceiving();

  Bytes packet_;

 private:
  void Command(std::uint8_t byte, Bytes& reply);

  Turn turn_ = Turn::kIdle;
};

class EscModel final : public TableDevice {
 public:
  EscModel(const VersionBytes& hardware, const VersionBytes& software);

  // The 8 bytes the identify command answers: software 0..3, hardware 4..7.
  Bytes VersionReply() const { return VersionAnswer(); }
  const VersionBytes& software() const { return software_; }

  // Answer to the probe; 0xFD is the other answer a real ESC may give.
  std::uint8_t probeAnswer;

 private:
  std::span<const CommandRule> Rules() const override;
  Bytes ProbeAnswer() const override { return {probeAnswer}; }
  Bytes VersionAnswer() const override;
  bool PacketByte(std::uint8_t byte, Bytes& reply) override;
  void TakeFirmware(const VersionBytes& software) override { software_ = software; }

  VersionBytes hardware_;
  VersionBytes software_;
};

class BoxModel final : public TableDevice {
 public:
  // The 7 bytes the identify command answers: hardware 0..3, software 2..5
  // (bytes 2 and 3 belong to both), byte 6 unused.
  explicit BoxModel(const std::array<std::uint8_t, 7>& version);

  Bytes VersionReply() const { return VersionAnswer(); }
  VersionBytes software() const;

 private:
  std::span<const CommandRule> Rules() const override;
  Bytes ProbeAnswer() const override;
  Bytes VersionAnswer() const override { return Bytes(version_.begin(), version_.end()); }
  bool PacketByte(std::uint8_t byte, Bytes& reply) override;
  void TakeFirmware(const VersionBytes& software) override;

  std::array<std::uint8_t, 7> version_;
};

}  // namespace veltaro::sim
