// The steps both firmware uploads are built from: one step of an opening
// sequence, one acknowledged packet, handing the link back to supervision,
// and the progress shown in the status line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/device_commands.h"
#include "link/link_state.h"
#include "link/serial_link.h"
#include "update/upload.h"

namespace veltaro {

// Up to `step.attempts` command exchanges of the single byte `step.command`
// (purge, write, echo within kCommandEchoTimeoutMs unless noEcho, one reply
// byte within the step's time-out), all into `rx`. True at the first reply
// that equals `step.reply`; the next attempt follows at once otherwise. A
// send failure does not close the port.
bool OpeningStep(SerialLink& link, std::span<std::uint8_t> rx, const cmd::OpeningStepSpec& step);

enum class PacketResult {
  kAcknowledged,
  kLinkError,       // the write failed or its echo did not come back whole
  kNoAcknowledge,   // kPacketAttempts attempts without the acknowledge byte
};

// Sends one packet (1 to 255 bytes) and waits for `ack`, without a purge:
// up to kPacketAttempts times write it, read its echo (unless noEcho), then
// read one byte into `rx`. The echo lands in a buffer of its own, so a
// further attempt sends the packet's own bytes however the echo came back.
PacketResult SendAckedPacket(SerialLink& link, std::span<std::uint8_t> rx,
                             std::span<const std::uint8_t> packet, std::uint8_t ack);

// What ends an upload after a packet: its failure text, none when the
// packet was acknowledged.
std::optional<std::u16string_view> PacketFailure(PacketResult result);

// The image file an upload reads: the context's own path when one was
// given, else the selected entry's file in the Firmware folder (nothing when
// the entry is no plain file name).
std::optional<std::filesystem::path> UploadImagePath(const UploadContext& context,
                                           std::u16string_view extension);

// A refusal before the poll timer was stopped: a message box with the error
// icon, captioned with the context's title. Nothing else changes.
UploadOutcome RefuseUpload(UploadContext& context, UploadHost& host, std::u16string_view text);

// A failure after the poll timer was stopped: a plain message box captioned
// with the title, then ResumePolling once the operator has closed it.
UploadOutcome FailUpload(UploadContext& context, UploadHost& host, std::u16string_view text);

// How sending an image's packets ended.
struct TransferEnd {
  std::optional<std::u16string_view> failure;  // the failure's text, if one ended it
  bool stopped = false;                        // the host asked to stop between packets
  std::uint32_t sent = 0;                      // image bytes acknowledged
};

// Ends an upload after its transfer: a failure as FailUpload; a stop hands
// the link back without a box; otherwise the completion text, the pause and
// ResumePolling.
UploadOutcome FinishUpload(UploadContext& context, UploadHost& host, const TransferEnd& end,
                           std::u16string_view completeText, std::uint32_t total);

// Hands the link back to link supervision: asks it to identify the device
// again, then restarts poll timer 1.
void ResumePolling(UploadContext& context, UploadHost& host);

// Shows "<prefix><percent>%" whenever the whole-number share of bytes sent
// changes. 0 % is never shown: the status line keeps its earlier text until
// the first packet that brings the share to 1 % or more. The host hears of
// every packet's bytes as well.
class UploadProgress {
 public:
  UploadProgress(UploadHost& host, std::u16string_view prefix, std::uint32_t total);
  // A packet of `bytes` bytes was acknowledged.
  void Add(std::uint32_t bytes);
  std::uint32_t sent() const { return sent_; }

 private:
  UploadHost& host_;
  std::u16string prefix_;
  std::uint32_t total_;
  std::uint32_t sent_ = 0;
  std::uint32_t lastShown_ = 0;
};

}  // namespace veltaro
