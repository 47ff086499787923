// One upload engine for both devices: purge, the profile's opening
// sequence, then the plan's packets, each acknowledged with the profile's
// acknowledge byte. It shows nothing and knows no window: it reports the
// bytes acknowledged after each packet, honours a stop request between
// packets, and returns how the upload ended. Stopping the poll timer
// before, and what to show and when to resume polling afterwards, are the
// caller's.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "link/serial_link.h"
#include "update/device_profile.h"
#include "update/packet_plan.h"

namespace veltaro {

class UploadObserver {
 public:
  virtual ~UploadObserver() = default;
  // A packet was acknowledged: `sent` of `total` image bytes are now in the
  // device. Called on the thread that runs Upload.
  virtual void Progress(std::uint32_t sent, std::uint32_t total) = 0;
};

enum class UploadStatus {
  kCompleted,  // every packet acknowledged
  kFailed,     // see `fault`; the device may hold part of an image
  kStopped,    // the stop request was seen between packets; the device waits for a new upload
};

enum class UploadFault {
  kNone,
  kOpeningStep,    // opening step `openingStep` got no good reply in its attempts
  kReadError,      // the image could not be read again (a profile that reads it twice)
  kImageChanged,   // read again, the image no longer holds the bytes that were checked
  kLinkError,      // packet `packet`: the write failed or its echo did not come back whole
  kNoAcknowledge,  // packet `packet`: cmd::kPacketAttempts attempts without the acknowledge
  kByteCount,      // the packets sent do not add up to the plan's total
};

struct UploadReport {
  UploadStatus status = UploadStatus::kFailed;
  UploadFault fault = UploadFault::kNone;
  int openingStep = -1;  // 0-based step of the opening sequence, for kOpeningStep
  int packet = -1;       // 0-based packet, for the packet faults
  std::uint32_t bytesSent = 0;   // image bytes acknowledged
  std::uint32_t bytesTotal = 0;  // the plan's total
};

// Runs one upload over an open link. `stop` (may be null) is read before
// each packet. The link's step and health counters follow the upload for
// a trace; the port is never closed.
UploadReport Upload(SerialLink& link, const DeviceProfile& profile, const PacketPlan& plan,
                    UploadObserver& observer, const std::atomic<bool>* stop = nullptr);

// The text the operator is shown for a failed upload (the profile's), or
// the completion text; empty for a stopped one.
std::u16string_view ReportText(const DeviceProfile& profile, const UploadReport& report);

// The whole percentages worth showing as packets are acknowledged: a new
// value only when the whole percent changes, and never 0 (the status line
// keeps its earlier text until the first packet brings it to 1 % or more).
class PercentSteps {
 public:
  std::optional<int> Next(std::uint32_t sent, std::uint32_t total);

 private:
  int last_ = 0;
};

}  // namespace veltaro
