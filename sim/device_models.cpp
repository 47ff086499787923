#include "sim/device_models.h"

#include "link/device_commands.h"

namespace veltaro::sim {
namespace {

constexpr std::uint8_t kEscStart = cmd::kEscOpening[0].command;
constexpr std::uint8_t kEscSecond = cmd::kEscOpening[1].command;
constexpr std::uint8_t kEscThird = cmd::kEscOpening[2].command;
constexpr std::uint8_t kBoxStart = cmd::kBoxOpening[0].command;
constexpr std::uint8_t kBoxSecond = cmd::kBoxOpening[1].command;

// Intel-HEX record: ':' LL AAAA TT data CC, so LL + 6 bytes with the ':'.
constexpr std::size_t kHexOverhead = 6;
constexpr std::size_t kHexTypeOffset = 4;
constexpr std::uint8_t kHexEndOfFile = 0x01;

}  // namespace

// ---- ESC -------------------------------------------------------------------

EscModel::EscModel(const VersionBytes& hardware, const VersionBytes& software)
    : probeAnswer(cmd::kEscProbeReply), hardware_(hardware), software_(software) {}

Bytes EscModel::VersionReply() const {
  Bytes reply(software_.begin(), software_.end());
  reply.insert(reply.end(), hardware_.begin(), hardware_.end());
  return reply;
}

void EscModel::Receive(std::uint8_t byte, Bytes& reply) {
  if (state_ == State::kReceiving) {
    PacketByte(byte, reply);
  } else {
    Command(byte, reply);
  }
}

void EscModel::Command(std::uint8_t byte, Bytes& reply) {
  Bytes answer;
  State next = State::kIdle;
  switch (byte) {
    case cmd::kEscProbe:  // also the upload start
      static_assert(cmd::kEscProbe == kEscStart);
      answer = {probeAnswer};
      next = State::kStarted;
      break;
    case cmd::kIdentify:
      answer = VersionReply();
      break;
    case kEscSecond:
      if (state_ != State::kStarted) break;
      answer = {cmd::kEscOpening[1].reply};
      next = State::kNine;
      break;
    case kEscThird:
      if (state_ != State::kNine) break;
      answer = {cmd::kEscOpening[2].reply};
      next = State::kReceiving;
      break;
    default:
      break;
  }
  if (answer.empty()) {
    state_ = State::kIdle;
    return;
  }
  if (!Respond(byte, std::move(answer), reply)) return;  // ignored: no change
  state_ = next;
  if (state_ == State::kReceiving) {
    StartUpload();
    packet_.clear();
  }
}

void EscModel::PacketByte(std::uint8_t byte, Bytes& reply) {
  if (packet_.empty() && byte != cmd::kEscPacketStart) {
    LeaveReceiving();
    Command(byte, reply);
    return;
  }
  packet_.push_back(byte);
  if (packet_.size() < 2 || packet_.size() != packet_[1] + kHexOverhead) return;

  const bool endOfFile = packet_[kHexTypeOffset] == kHexEndOfFile;
  if (CompletePacket(packet_, cmd::kEscAck, reply) && endOfFile) LeaveReceiving();
}

void EscModel::LeaveReceiving() {
  VersionBytes software;
  if (FinishUpload(software)) software_ = software;
  state_ = State::kIdle;
  packet_.clear();
}

// ---- Program Box -------------------------------------------------------------

BoxModel::BoxModel(const std::array<std::uint8_t, 7>& version) : version_(version) {}

Bytes BoxModel::VersionReply() const { return Bytes(version_.begin(), version_.end()); }

VersionBytes BoxModel::software() const {
  return {version_[2], version_[3], version_[4], version_[5]};
}

void BoxModel::Receive(std::uint8_t byte, Bytes& reply) {
  if (state_ == State::kReceiving) {
    RecordByte(byte, reply);
  } else {
    Command(byte, reply);
  }
}

void BoxModel::Command(std::uint8_t byte, Bytes& reply) {
  Bytes answer;
  State next = State::kIdle;
  switch (byte) {
    case cmd::kBoxProbe:
      answer = {cmd::kBoxProbeReply0, cmd::kBoxProbeReply1};
      break;
    case kBoxStart:
      answer = {cmd::kBoxOpening[0].reply};
      next = State::kStarted;
      break;
    case cmd::kIdentify:  // also the second opening byte, right after the start
      static_assert(cmd::kIdentify == kBoxSecond);
      if (state_ == State::kStarted) {
        answer = {cmd::kBoxOpening[1].reply};
        next = State::kReceiving;
      } else {
        answer = VersionReply();
      }
      break;
    default:
      break;
  }
  if (answer.empty()) {
    state_ = State::kIdle;
    return;
  }
  if (!Respond(byte, std::move(answer), reply)) return;
  state_ = next;
  if (state_ == State::kReceiving) {
    StartUpload();
    record_.clear();
  }
}

void BoxModel::RecordByte(std::uint8_t byte, Bytes& reply) {
  // A record holds at most 255 bytes, so its length's high byte is 0.
  if (record_.empty() && byte != 0x00) {
    LeaveReceiving();
    Command(byte, reply);
    return;
  }
  record_.push_back(byte);
  if (record_.size() < 2) return;
  const std::size_t length = 2 + 256u * record_[0] + record_[1];
  if (record_.size() != length) return;

  CompletePacket(record_, cmd::kBoxAck, reply);
}

void BoxModel::LeaveReceiving() {
  VersionBytes software;
  if (FinishUpload(software)) {
    for (int i = 0; i < 4; ++i) version_[2 + i] = software[i];
  }
  state_ = State::kIdle;
  record_.clear();
}

}  // namespace veltaro::sim
