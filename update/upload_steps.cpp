/*
 * Talks to the device through one serial link and a caller-supplied receive buffer, then reports
 * how the upload ended. An opening step retries after any failed exchange, while a packet retries
 * only over its acknowledge byte. PacketFailure turns a packet's result into text for FailUpload
 * or FinishUpload to show. Both of these end in ResumePolling, whereas RefuseUpload leaves the
 * timer alone and so belongs before the poll is stopped.
 */
#include "update/upload_steps.h"

#include <array>
#include <limits>

#include "ui/poll_timer.h"
#include "update/image_file.h"
#include "update/upload_texts.h"

namespace veltaro {
namespace {

// One read or write of the link moves at most this many bytes.
constexpr std::size_t kMaxTransferBytes = std::numeric_limits<std::uint8_t>::max();

}  // namespace

bool OpeningStep(SerialLink& link, std::span<std::uint8_t> rx, const cmd::OpeningStepSpec& step) {
  const std::uint8_t command = step.command;
  for (int attempt = 0; attempt < step.attempts; ++attempt) {
    // Only repeats count: three attempts without the reply add 2.
    if (attempt > 0) ++link.health.retries;
    const ExchangeResult result =
        link.Exchange({&command, 1}, cmd::kCommandEchoTimeoutMs, rx, 1, step.replyTimeoutMs);
    if (result == ExchangeResult::kOk && rx[0] == step.reply) return true;
  }
  return false;
}

PacketResult SendAckedPacket(SerialLink& link, std::span<std::uint8_t> rx,
                             std::span<const std::uint8_t> packet, std::uint8_t ack) {
  std::array<std::uint8_t, kMaxTransferBytes> echo{};
  // The size limit of 255 keeps the cast to one byte below lossless, and the acknowledge needs at
  // least one byte of room in rx.
  if (packet.empty() || packet.size() > echo.size() || rx.empty()) return PacketResult::kLinkError;
  const auto count = static_cast<std::uint8_t>(packet.size());
  for (int attempt = 0; attempt < cmd::kPacketAttempts; ++attempt) {
    if (attempt > 0) ++link.health.retries;
    if (!link.Write(packet.data(), count)) return PacketResult::kLinkError;
    // A failed echo returns at once instead of using up the remaining attempts.
    if (link.noEcho == 0 &&
        !link.ReadEcho(packet.data(), echo.data(), count, cmd::kPacketEchoTimeoutMs)) {
      return PacketResult::kLinkError;
    }
    // A time-out and a wrong byte are treated alike: the whole packet is written again.
    if (link.Read(rx.data(), 1, cmd::kPacketAckTimeoutMs) && rx[0] == ack) {
      return PacketResult::kAcknowledged;
    }
  }
  return PacketResult::kNoAcknowledge;
}

std::optional<std::u16string_view> PacketFailure(PacketResult result) {
  switch (result) {
    case PacketResult::kAcknowledged:
      return std::nullopt;
    case PacketResult::kLinkError:
      return upload_text::kTransferError;
    case PacketResult::kNoAcknowledge:
      return upload_text::kNoAcknowledge;
  }
  // Reached only by a value outside the enumerators, which counts as a failure rather than as
  // acknowledged.
  return upload_text::kTransferError;
}

std::optional<std::filesystem::path> UploadImagePath(const UploadContext& context,
                                           std::u16string_view extension) {
  if (context.imagePath) return context.imagePath;
  if (!context.selectedFirmware) return std::nullopt;
  return FirmwareImagePath(context.exeDir, *context.selectedFirmware, extension);
}

UploadOutcome RefuseUpload(UploadContext& context, UploadHost& host, std::u16string_view text) {
  host.ShowMessage(std::u16string(text), context.title, MessageIcon::kError);
  return {UploadResult::kRefused, std::u16string(text)};
}

UploadOutcome FailUpload(UploadContext& context, UploadHost& host, std::u16string_view text) {
  host.ShowMessage(std::u16string(text), context.title, MessageIcon::kNone);
  ResumePolling(context, host);
  return {UploadResult::kFailed, std::u16string(text)};
}

UploadOutcome FinishUpload(UploadContext& context, UploadHost& host, const TransferEnd& end,
                           std::u16string_view completeText, std::uint32_t total) {
  UploadOutcome outcome;
  // A failure takes precedence over a stop, and each branch resumes polling exactly once.
  if (end.failure) {
    outcome = FailUpload(context, host, *end.failure);
  } else if (end.stopped) {
    ResumePolling(context, host);
    outcome.result = UploadResult::kStopped;
  } else {
    host.SetStatusText(std::u16string(completeText));
    host.Pause(cmd::kUploadCompletePauseMs);
    ResumePolling(context, host);
    outcome = {UploadResult::kCompleted, std::u16string(completeText)};
  }
  // Set after the branches because FailUpload returns an outcome without the byte counts.
  outcome.bytesSent = end.sent;
  outcome.bytesTotal = total;
  return outcome;
}

void ResumePolling(UploadContext& context, UploadHost& host) {
  // Set before the timer starts, so that the first tick already finds the request.
  context.refreshPending.store(1);
  host.StartPoll(kPollPeriodMs);
}

UploadProgress::UploadProgress(UploadHost& host, std::u16string_view prefix, std::uint32_t total)
    : host_(host), prefix_(prefix), total_(total) {}

void UploadProgress::Add(std::uint32_t bytes) {
  sent_ += bytes;
  host_.Progress(sent_, total_);
  if (total_ == 0) return;
  // The product is 64-bit because sent_ * 100 would overflow 32 bits from 42,949,673 bytes on.
  // Division rounds down: 1999 of 2000 bytes gives 99.
  const auto percent = static_cast<std::uint32_t>(std::uint64_t{sent_} * 100 / total_);
  if (percent == lastShown_) return;
  lastShown_ = percent;
  std::u16string text = prefix_;
  for (char c : std::to_string(percent)) text += static_cast<char16_t>(c);
  text += u'%';
  host_.SetStatusText(text);
}

}  // namespace veltaro
