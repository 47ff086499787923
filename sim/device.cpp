/*
 * Holds what the device models share: bending answers by the configured faults, collecting
 * acknowledged packets and finding the new firmware's version in them. StartUpload empties the
 * collection, CompletePacket adds to it, and FinishUpload searches it, so they have to run in that
 * order.
 */
#include "sim/device.h"

#include <algorithm>

namespace veltaro::sim {

ReplyFault IgnoreCommand(std::uint8_t command, int times) {
  return {command, ReplyFault::Kind::kMissing, times, {}, 0};
}

ReplyFault ReplaceAnswer(std::uint8_t command, Bytes bytes, int times) {
  return {command, ReplyFault::Kind::kWrong, times, std::move(bytes), 0};
}

ReplyFault TruncateAnswer(std::uint8_t command, int keep, int times) {
  return {command, ReplyFault::Kind::kTruncated, times, {}, keep};
}

Bytes Device::acceptedBytes() const {
  Bytes all;
  for (const Bytes& packet : accepted_) all.insert(all.end(), packet.begin(), packet.end());
  return all;
}

bool Device::Respond(std::uint8_t command, Bytes answer, Bytes& reply) {
  for (ReplyFault& fault : faults.replies) {
    // A used-up fault is skipped, so two entries for one command with times 1 act on its first and
    // second occurrence. At most one fault applies to an answer.
    if (fault.command != command || fault.times == 0) continue;
    if (fault.times > 0) --fault.times;
    if (fault.kind == ReplyFault::Kind::kMissing) return false;
    if (fault.kind == ReplyFault::Kind::kWrong) answer = fault.bytes;
    if (fault.kind == ReplyFault::Kind::kTruncated) {
      answer.resize(std::min<std::size_t>(answer.size(), static_cast<std::size_t>(fault.keep)));
    }
    break;
  }
  reply.insert(reply.end(), answer.begin(), answer.end());
  return true;
}

bool Device::CompletePacket(Bytes& packet, std::uint8_t ack, Bytes& reply) {
  const AckFault& fault = faults.ack;
  // A refused packet is not stored, so the count stays on it through its retries. With packet 2
  // and attempts 3, the third packet fails three times and its fourth delivery is accepted.
  const bool failed = fault.packet == packetsAccepted() && ackFaultsUsed_ < fault.attempts;
  if (failed) {
    ++ackFaultsUsed_;
    if (fault.kind == AckFault::Kind::kWrong) reply.push_back(fault.wrongAck);
  } else {
    reply.push_back(ack);
    accepted_.push_back(packet);
  }
  packet.clear();
  return !failed;
}

void Device::StartUpload() {
  accepted_.clear();
  ackFaultsUsed_ = 0;
}

bool Device::FinishUpload(VersionBytes& software) {
  // Set before the tag is looked for, so the silent start-up follows an upload without a tag too.
  startingUntil_ = now_ + std::chrono::milliseconds(faults.startUpMs);
  const auto tag = FindFirmwareTag(acceptedBytes());
  if (!tag) return false;
  software = *tag;
  ++firmwareUpdates_;
  return true;
}

std::optional<VersionBytes> FindFirmwareTag(const Bytes& data) {
  const auto at = std::search(data.begin(), data.end(), kFirmwareTag.begin(), kFirmwareTag.end());
  // Needs 12 bytes from the match on: 8 of tag and 4 of version.
  if (at == data.end() || data.end() - at < static_cast<std::ptrdiff_t>(kFirmwareTag.size() + 4)) {
    return std::nullopt;
  }
  VersionBytes version;
  std::copy_n(at + kFirmwareTag.size(), 4, version.begin());
  return version;
}

}  // namespace veltaro::sim
