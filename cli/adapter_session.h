// One adapter and the device behind it, worked through the core's Session:
// identify, update by the tool's rules, verify. Several run side by side,
// one per adapter, each on its own thread. This is where the Session's
// results become the tool's lines, events and exit codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/output.h"
#include "cli/trace.h"
#include "cli/update_conclusion.h"
#include "core/session.h"

namespace veltaro::cli {

struct SessionResult {
  std::string port;
  int exitCode = 0;
  ResultStatus status = ResultStatus::kFailed;
  std::string message;
  const char* step = "upload";  // the error event's step, for a failure
  std::string model;
  std::string firmwareBefore;
  std::string firmwareAfter;
  std::optional<UploadStatus> upload;  // how the upload ended, when one ran
  std::uint32_t bytesSent = 0;
  std::uint32_t bytesTotal = 0;
  LineHealth health;
  std::int64_t elapsedMs = 0;
  bool verified = false;
};

class AdapterSession final : private UploadObserver {
 public:
  AdapterSession(std::string label, PortBackend& backend, std::filesystem::path exeDir,
                 Output& output, const std::atomic<bool>& stop, TraceSink* trace);

  CatalogOpenResult OpenCatalogue() { return session_.OpenCatalogue(); }

  // Waits until the device of `kind` is identified and named from the
  // catalogue. Returns 0, or the exit code after reporting why not (the
  // reason stays in identifyFailure()); a device that answered while the
  // catalogue could not be read is exit 3, step "catalogue".
  int Identify(DeviceKind kind);
  const std::string& identifyFailure() const { return identifyFailure_; }
  // The identified device as text lines and as an "identified" event.
  void ReportIdentity();

  // Updates the identified device as `request` says, its image checked
  // already (request.image), and concludes in the tool's words.
  SessionResult Update(const UpdateRequest& request);

  const std::string& label() const { return label_; }
  // Text lines start with the port's name (several adapters at once).
  bool namePortInLines = false;
  // The port was named on the command line (not found by the search).
  bool namedPort = false;

 private:
  // UploadObserver: the adapter's progress line appears with the first
  // acknowledged packet.
  void Progress(std::uint32_t sent, std::uint32_t total) override;

  WaitLimits Limits() const;
  int IdentifyFailed(const std::string& step, const std::string& message, int exitCode);

  std::string label_;
  Output& output_;
  const std::atomic<bool>& stop_;
  std::unique_ptr<LineObserver> trace_;
  Session session_;
  std::string identifyFailure_;
  int slot_ = -1;
};

}  // namespace veltaro::cli
