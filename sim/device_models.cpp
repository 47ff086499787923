#include "sim/device_models.h"

#include "link/device_commands.h"

namespace veltaro::sim {
namespace {

// Intel-HEX record: ':' LL AAAA TT data CC, so LL + 6 bytes with the ':'.
constexpr std::size_t kHexOverhead = 6;
constexpr std::size_t kHexTypeOffset = 4;
constexpr std::uint8_t kHexEndOfFile = 0x01;

constexpr const cmd::OpeningExchange& kEscStart = cmd::kEscOpening[0];
constexpr const cmd::OpeningExchange& kEscNine = cmd::kEscOpening[1];
constexpr const cmd::OpeningExchange& kEscOne = cmd::kEscOpening[2];
constexpr const cmd::OpeningExchange& kBoxStart = cmd::kBoxOpening[0];
constexpr const cmd::OpeningExchange& kBoxSecond = cmd::kBoxOpening[1];

// The ESC's probe is also its upload start: after it, either the identify
// command or the rest of the opening may follow.
static_assert(cmd::kEscProbe == kEscStart.command);
constexpr CommandRule kEscRules[] = {
    {Turn::kAnyTurn, cmd::kEscProbe, AnswerKind::kProbe, 0, Turn::kProbed},
    {Turn::kProbed, cmd::kIdentify, AnswerKind::kVersion, 0, Turn::kIdle},
    {Turn::kProbed, kEscNine.command, AnswerKind::kFixed, kEscNine.reply, Turn::kNine},
    {Turn::kNine, kEscOne.command, AnswerKind::kFixed, kEscOne.reply, Turn::kReceiving},
};

// The Program Box answers 0xD7 by the command before it: its version bytes
// after its probe, 0xD8 after the upload start.
static_assert(cmd::kIdentify == kBoxSecond.command);
constexpr CommandRule kBoxRules[] = {
    {Turn::kAnyTurn, cmd::kBoxProbe, AnswerKind::kProbe, 0, Turn::kProbed},
    {Turn::kProbed, cmd::kIdentify, AnswerKind::kVersion, 0, Turn::kIdle},
    {Turn::kAnyTurn, kBoxStart.command, AnswerKind::kFixed, kBoxStart.reply, Turn::kStarted},
    {Turn::kStarted, kBoxSecond.command, AnswerKind::kFixed, kBoxSecond.reply, Turn::kReceiving},
};

}  // namespace

// ---- The command table ------------------------------------------------------

void TableDevice::Receive(std::uint8_t byte, Bytes& reply) {
  if (turn_ == Turn::kReceiving) {
    if (PacketByte(byte, reply)) return;
    LeaveReceiving();
  }
  if (now_ < startingUntil_) return;  // still starting its new firmware
  Command(byte, reply);
}

void TableDevice::Command(std::uint8_t byte, Bytes& reply) {
  const CommandRule* rule = nullptr;
  for (const CommandRule& row : Rules()) {
    if (row.command == byte && (row.when == turn_ || row.when == Turn::kAnyTurn)) {
      rule = &row;
      break;
    }
  }
  if (rule == nullptr) {
    turn_ = Turn::kIdle;  // out of turn: no answer, and the conversation starts over
    return;
  }
  Bytes answer;
  switch (rule->answer) {
    case AnswerKind::kProbe:
      answer = ProbeAnswer();
      break;
    case AnswerKind::kVersion:
      answer = VersionAnswer();
      break;
    case AnswerKind::kFixed:
      answer = {rule->fixed};
      break;
  }
  if (!Respond(byte, std::move(answer), reply)) return;  // ignored: no change
  turn_ = rule->next;
  if (turn_ == Turn::kReceiving) {
    StartUpload();
    packet_.clear();
  }
}

void TableDevice::LeaveReceiving() {
  VersionBytes software;
  if (FinishUpload(software)) TakeFirmware(software);
  turn_ = Turn::kIdle;
  packet_.clear();
}

// ---- ESC -------------------------------------------------------------------

EscModel::EscModel(const VersionBytes& hardware, const VersionBytes& software)
    : probeAnswer(cmd::kEscProbeReply), hardware_(hardware), software_(software) {}

std::span<const CommandRule> EscModel::Rules() const { return kEscRules; }

Bytes EscModel::VersionAnswer() const {
  Bytes reply(software_.begin(), software_.end());
  reply.insert(reply.end(), hardware_.begin(), hardware_.end());
  return reply;
}

bool EscModel::PacketByte(std::uint8_t byte, Bytes& reply) {
  if (packet_.empty() && byte != cmd::kEscPacketStart) return false;
  packet_.push_back(byte);
  if (packet_.size() < 2 || packet_.size() != packet_[1] + kHexOverhead) return true;

  const bool endOfFile = packet_[kHexTypeOffset] == kHexEndOfFile;
  if (CompletePacket(packet_, cmd::kEscAck, reply) && endOfFile) LeaveReceiving();
  return true;
}

// ---- Program Box -------------------------------------------------------------

BoxModel::BoxModel(const std::array<std::uint8_t, 7>& version) : version_(version) {}

std::span<const CommandRule> BoxModel::Rules() const { return kBoxRules; }

Bytes BoxModel::ProbeAnswer() const { return {cmd::kBoxProbeReply0, cmd::kBoxProbeReply1}; }

VersionBytes BoxModel::software() const {
  return {version_[2], version_[3], version_[4], version_[5]};
}

bool BoxModel::PacketByte(std::uint8_t byte, Bytes& reply) {
  // A record holds at most 255 bytes, so its length's high byte is 0.
  if (packet_.empty() && byte != 0x00) return false;
  packet_.push_back(byte);
  if (packet_.size() < 2) return true;
  const std::size_t length = 2 + 256u * packet_[0] + packet_[1];
  if (packet_.size() == length) CompletePacket(packet_, cmd::kBoxAck, reply);
  return true;
}

void BoxModel::TakeFirmware(const VersionBytes& software) {
  for (int i = 0; i < 4; ++i) version_[2 + static_cast<std::size_t>(i)] = software[static_cast<std::size_t>(i)];
}

}  // namespace veltaro::sim
