#include "update/upload.h"

#include <array>
#include <limits>
#include <string>

#include "update/image_file.h"

namespace veltaro {
namespace {

// One read or write of the link moves at most this many bytes.
constexpr std::size_t kMaxTransferBytes = std::numeric_limits<std::uint8_t>::max();

// Up to `step.attempts` command exchanges of the single byte `step.command`
// (purge, write, echo within kCommandEchoTimeoutMs unless noEcho, one reply
// byte within the step's time-out). True at the first reply that equals
// `step.reply`; the next attempt follows at once otherwise. A send failure
// does not close the port.
bool OpeningStep(SerialLink& link, std::span<std::uint8_t> rx, const cmd::OpeningExchange& step) {
  const std::uint8_t command = step.command;
  for (int attempt = 0; attempt < step.attempts; ++attempt) {
    if (attempt > 0) ++link.health.retries;
    const ExchangeResult result =
        link.Exchange({&command, 1}, cmd::kCommandEchoTimeoutMs, rx, 1, step.replyTimeoutMs);
    if (result == ExchangeResult::kOk && rx[0] == step.reply) return true;
  }
  return false;
}

enum class PacketResult { kAcknowledged, kLinkError, kNoAcknowledge };

// Sends one packet (1 to 255 bytes) and waits for `ack`, without a purge:
// up to kPacketAttempts times write it, read its echo (unless noEcho), then
// read one byte. The echo lands in a buffer of its own, so a further
// attempt sends the packet's own bytes however the echo came back.
PacketResult SendAckedPacket(SerialLink& link, std::span<std::uint8_t> rx,
                             std::span<const std::uint8_t> packet, std::uint8_t ack) {
  std::array<std::uint8_t, kMaxTransferBytes> echo{};
  if (packet.empty() || packet.size() > echo.size()) return PacketResult::kLinkError;
  const auto count = static_cast<std::uint8_t>(packet.size());
  for (int attempt = 0; attempt < cmd::kPacketAttempts; ++attempt) {
    if (attempt > 0) ++link.health.retries;
    if (!link.Write(packet.data(), count)) return PacketResult::kLinkError;
    if (!link.noEcho &&
        !link.ReadEcho(packet.data(), echo.data(), count, cmd::kPacketEchoTimeoutMs)) {
      return PacketResult::kLinkError;
    }
    if (link.Read(rx.data(), 1, cmd::kPacketAckTimeoutMs) && rx[0] == ack) {
      return PacketResult::kAcknowledged;
    }
  }
  return PacketResult::kNoAcknowledge;
}

bool StopRequested(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

UploadReport Failed(UploadReport report, UploadFault fault) {
  report.status = UploadStatus::kFailed;
  report.fault = fault;
  return report;
}

}  // namespace

UploadReport Upload(SerialLink& link, const DeviceProfile& profile, const PacketPlan& plan,
                    UploadObserver& observer, const std::atomic<bool>* stop) {
  UploadReport report;
  report.bytesTotal = plan.totalBytes();
  std::array<std::uint8_t, 1> rx{};

  // The purge's result is of no consequence: the first step purges again.
  link.Purge();
  for (std::size_t step = 0; step < profile.opening.size(); ++step) {
    link.step = {LineStepKind::kOpening, static_cast<int>(step)};
    if (!OpeningStep(link, rx, profile.opening[step])) {
      report.openingStep = static_cast<int>(step);
      return Failed(report, UploadFault::kOpeningStep);
    }
  }

  // A profile that reads its image twice opens it again now; the device
  // gets the checked bytes or nothing at all.
  if (profile.readsImageTwice && plan.source) {
    std::string bytes;
    if (ReadImageFile(plan.source->path, profile.imageFileCap, bytes) != ImageReadResult::kOk) {
      return Failed(report, UploadFault::kReadError);
    }
    if (bytes != plan.source->bytes) return Failed(report, UploadFault::kImageChanged);
  }

  for (std::size_t index = 0; index < plan.packetCount(); ++index) {
    if (StopRequested(stop)) {
      report.status = UploadStatus::kStopped;
      return report;
    }
    link.step = {LineStepKind::kPacket, static_cast<int>(index)};
    const std::span<const std::uint8_t> packet = plan.packet(index);
    switch (SendAckedPacket(link, rx, packet, profile.ack)) {
      case PacketResult::kAcknowledged:
        break;
      case PacketResult::kLinkError:
        report.packet = static_cast<int>(index);
        return Failed(report, UploadFault::kLinkError);
      case PacketResult::kNoAcknowledge:
        report.packet = static_cast<int>(index);
        return Failed(report, UploadFault::kNoAcknowledge);
    }
    report.bytesSent += static_cast<std::uint32_t>(packet.size());
    observer.Progress(report.bytesSent, report.bytesTotal);
  }
  if (report.bytesSent != report.bytesTotal) return Failed(report, UploadFault::kByteCount);
  report.status = UploadStatus::kCompleted;
  return report;
}

std::u16string_view ReportText(const DeviceProfile& profile, const UploadReport& report) {
  const UploadTexts& texts = profile.texts;
  switch (report.status) {
    case UploadStatus::kCompleted:
      return texts.complete;
    case UploadStatus::kStopped:
      return {};
    case UploadStatus::kFailed:
      break;
  }
  switch (report.fault) {
    case UploadFault::kOpeningStep:
      if (report.openingStep >= 0 &&
          static_cast<std::size_t>(report.openingStep) < texts.openingFailures.size()) {
        return texts.openingFailures[static_cast<std::size_t>(report.openingStep)];
      }
      return texts.transferError;
    case UploadFault::kReadError:
    case UploadFault::kImageChanged:
      return texts.readFileError;
    case UploadFault::kNoAcknowledge:
      return texts.noAcknowledge;
    case UploadFault::kByteCount:
      return texts.bytesNumberError;
    case UploadFault::kLinkError:
    case UploadFault::kNone:
      break;
  }
  return texts.transferError;
}

std::optional<int> PercentSteps::Next(std::uint32_t sent, std::uint32_t total) {
  if (total == 0) return std::nullopt;
  const auto percent = static_cast<int>(std::uint64_t{sent} * 100 / total);
  if (percent == last_) return std::nullopt;
  last_ = percent;
  return percent;
}

}  // namespace veltaro
