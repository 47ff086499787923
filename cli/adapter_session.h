// One adapter and the device behind it, worked through the controller as
// the window would: identify, update, identify again and verify. Several
// sessions run side by side, one per adapter, each on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/console_view.h"
#include "cli/output.h"
#include "cli/trace.h"
#include "controller/link_controller.h"

namespace veltaro::cli {

// What to write and how far the checks may be overridden.
struct UpdatePlan {
  int kind = kKindNone;
  std::u16string fileName;                 // the catalogue's FileName, or the --file stem
  std::optional<std::filesystem::path> imagePath;    // --file
  std::optional<FirmwareRow> listed;       // the catalogue's row of the image, if any
  bool force = false;
};

struct SessionResult {
  std::string port;
  int exitCode = 0;
  std::string status;   // "updated", "not verified", "up to date", "refused", "failed", ...
  std::string message;
  std::string model;
  std::string firmwareBefore;
  std::string firmwareAfter;
  UploadOutcome outcome;
  LineHealth health;
  std::int64_t elapsedMs = 0;
  bool verified = false;
};

class AdapterSession final : public UploadWatcher, private LineObserver {
 public:
  AdapterSession(std::string label, PortBackend& backend, std::filesystem::path exeDir, Output& output,
                 const std::atomic<bool>& stop, TraceSink* trace);

  bool OpenCatalogue(CatalogOpenResult& result);

  // Polls until the device of `kind` is identified. Returns 0, or the exit
  // code after reporting why not (the reason stays in identifyFailure()).
  int Identify(int kind);
  const std::string& identifyFailure() const { return identifyFailure_; }
  // The identified device as text lines and as an "identified" event.
  void ReportIdentity();

  SessionResult Update(const UpdatePlan& plan);

  const std::string& label() const { return label_; }
  // Text lines start with the port's name (several adapters at once).
  bool namePortInLines = false;
  // The port was named on the command line (not found by the search).
  bool namedPort = false;
  LinkController& controller() { return controller_; }

 private:
  // UploadWatcher
  void Progress(std::uint32_t sent, std::uint32_t total) override;
  bool StopRequested() override { return stop_.load(); }
  // LineObserver: counts echoes while identifying, passes bytes to the trace.
  void OnLineBytes(LineDirection direction, LineStep step, std::span<const std::uint8_t> bytes,
                   bool complete) override;

  bool PollUntilIdentified();
  int IdentifyFailed(const std::string& step, const std::string& message, int exitCode);
  std::string ShownModel() const;
  SessionResult Finish(SessionResult result, const std::string& status, int exitCode,
                       const std::string& message);

  std::string label_;
  std::filesystem::path exeDir_;
  Output& output_;
  const std::atomic<bool>& stop_;
  std::unique_ptr<LineObserver> trace_;
  ConsoleView view_;
  LinkController controller_;
  int kind_ = kKindNone;
  int echoes_ = 0;
  std::string identifyFailure_;
  int slot_ = -1;
};

// "completed", "refused", "failed", "stopped".
const char* UploadResultName(UploadResult result);

// "45 3C 01 00"
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace veltaro::cli
