#include "cli/adapter_session.h"

#include <chrono>
#include <thread>

#include "base/os_error.h"
#include "base/text.h"
#include "cli/exit_codes.h"
#include "cli/ports.h"
#include "diagnostics/port_access.h"
#include "link/device_commands.h"
#include "ui/poll_timer.h"
#include "update/image_file.h"

namespace veltaro::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Poll ticks the tool gives a device to be identified (three seconds),
// before and after an upload.
constexpr int kIdentifyPolls = 10;

const char* KindName(int kind) { return kind == kKindBox ? "box" : "esc"; }

}  // namespace

const char* UploadResultName(UploadResult result) {
  switch (result) {
    case UploadResult::kCompleted:
      return "completed";
    case UploadResult::kRefused:
      return "refused";
    case UploadResult::kFailed:
      return "failed";
    case UploadResult::kStopped:
      return "stopped";
  }
  return "failed";
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

AdapterSession::AdapterSession(std::string label, PortBackend& backend, std::filesystem::path exeDir,
                               Output& output, const std::atomic<bool>& stop, TraceSink* trace)
    : label_(std::move(label)),
      exeDir_(std::move(exeDir)),
      output_(output),
      stop_(stop),
      trace_(trace ? trace->ObserverFor(label_) : nullptr),
      controller_(backend, view_) {
  controller_.exeDir = exeDir_;
}

bool AdapterSession::OpenCatalogue(CatalogOpenResult& result) {
  result = controller_.OpenProductDatabase();
  return result == CatalogOpenResult::kOk;
}

void AdapterSession::OnLineBytes(LineDirection direction, LineStep step,
                                 std::span<const std::uint8_t> bytes, bool complete) {
  if (direction == LineDirection::kEcho && complete) ++echoes_;
  if (trace_) trace_->OnLineBytes(direction, step, bytes, complete);
}

bool AdapterSession::PollUntilIdentified() {
  for (int tick = 0; tick < kIdentifyPolls && !stop_.load(); ++tick) {
    const bool wasOpen = controller_.portOpen.load() == 1;
    controller_.PollLink();
    if (controller_.linkStage.load() == kStageIdentified && controller_.refreshPending.load() == 0) {
      return true;
    }
    const bool open = controller_.portOpen.load() == 1;
    if (!open && OpenErrorIsFinal(controller_.link.lastOpenError())) return false;
    if (open && !wasOpen) continue;  // just opened: probe at once
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollPeriodMs));
  }
  return false;
}

int AdapterSession::Identify(int kind) {
  kind_ = kind;
  echoes_ = 0;
  controller_.link.observer = this;
  kind == kKindEsc ? controller_.OnEscRadio() : controller_.OnProgramBoxRadio();
  bool everOpened = false;
  bool identified = false;
  for (int tick = 0; tick < kIdentifyPolls && !stop_.load(); ++tick) {
    controller_.PollLink();
    if (controller_.linkStage.load() == kStageIdentified) {
      identified = true;
      break;
    }
    const bool open = controller_.portOpen.load() == 1;
    if (open && !everOpened) {
      everOpened = true;
      continue;  // probe at once
    }
    if (!open && !everOpened && OpenErrorIsFinal(controller_.link.lastOpenError())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollPeriodMs));
  }
  controller_.link.observer = trace_.get();
  if (identified) return kExitDone;
  if (stop_.load()) {
    output_.Error(label_, "identify", "stopped before the device was identified",
                  kExitInterrupted);
    return kExitInterrupted;
  }
  if (!everOpened) {
    const int error = controller_.link.lastOpenError();
    if (const std::string text = NotASerialDeviceText(error); !text.empty()) {
      output_.Error(label_, "port", label_ + " " + text, kExitNoAdapter);
      return kExitNoAdapter;
    }
    // A port named on the command line is spoken of by its name.
    std::string message = namedPort ? "Cannot open " + label_ + "."
                                    : std::string("No CP210x USB adapter (10c4:ea60) could be opened.");
    if (error != 0) {
      message += " " + OsErrorText(error) + ".";
      const std::string advice = PortAccessAdvice(ToUtf16(label_), error);
      if (!advice.empty()) message += " " + advice;
    }
    output_.Error(label_, "port", message, kExitNoAdapter);
    return kExitNoAdapter;
  }
  if (echoes_ == 0) {
    output_.Error(label_, "identify",
                  "The adapter does not answer: nothing comes back on its line. Check the cable "
                  "and the Program Box.",
                  kExitDeviceFailure);
  } else {
    output_.Error(label_, "identify",
                  kind == kKindEsc ? "The ESC behind the Program Box does not answer. Check its "
                                     "connection and power."
                                   : "The Program Box does not answer. Check its connection.",
                  kExitDeviceFailure);
  }
  return kExitDeviceFailure;
}

std::string AdapterSession::ShownModel() const {
  return ToUtf8(controller_.deviceModel.empty() ? controller_.firmwareModel
                                                : controller_.deviceModel);
}

void AdapterSession::ReportIdentity() {
  const std::string model = ShownModel();
  const std::string firmware = ToUtf8(controller_.firmwareName);
  const std::string file = ToUtf8(controller_.firmwareFile);
  const std::string hardware = HexBytes(controller_.hardwareVersion);
  const std::string software = HexBytes(controller_.softwareVersion);
  output_.Event({{"event", "identified"},
                 {"port", label_},
                 {"kind", KindName(kind_)},
                 {"model", model},
                 {"firmware", firmware},
                 {"file", file},
                 {"hardware", hardware},
                 {"software", software}});
  const std::string prefix = namePortInLines ? label_ + ": " : "";
  output_.Result(prefix + "Model:     " + (model.empty() ? "(not in the catalogue)" : model));
  output_.Result(prefix + "Firmware:  " + firmware);
  if (!file.empty()) output_.Result(prefix + "File:      " + file);
  output_.Result(prefix + "Hardware:  " + hardware);
  output_.Result(prefix + "Software:  " + software);
}

void AdapterSession::Progress(std::uint32_t sent, std::uint32_t total) {
  if (slot_ >= 0) output_.Progress(slot_, sent, total);
}

SessionResult AdapterSession::Finish(SessionResult result, const std::string& status,
                                     int exitCode, const std::string& message) {
  result.status = status;
  result.exitCode = exitCode;
  result.message = message;
  result.health = controller_.link.health;
  return result;
}

SessionResult AdapterSession::Update(const UpdatePlan& plan) {
  SessionResult result;
  result.port = label_;
  result.model = ShownModel();
  result.firmwareBefore = ToUtf8(controller_.firmwareName);
  const std::string name = ToUtf8(plan.fileName);

  // The catalogue must list the image for this model, unless forced.
  const bool forModel = plan.listed && ToUtf8(plan.listed->deviceModel) == result.model;
  if (!forModel && !plan.force) {
    const std::string why =
        plan.listed ? name + " is firmware for " + ToUtf8(plan.listed->deviceModel) + ", not for " +
                          (result.model.empty() ? "this device" : result.model)
                    : "the catalogue does not list " + name + " for " +
                          (result.model.empty() ? "this device" : result.model);
    return Finish(result, "refused", kExitImageRefused, why + " (--force writes it anyway)");
  }
  if (plan.listed && controller_.softwareVersion == plan.listed->software && !plan.force) {
    result.firmwareAfter = result.firmwareBefore;
    result.verified = true;
    return Finish(result, "up to date", kExitDone,
                  "already runs " + ToUtf8(plan.listed->firmwareName) +
                      "; left alone (--force writes it again)");
  }

  // The window's road where it can: the entry selected in the firmware list.
  controller_.uploadImagePath.reset();
  if (plan.imagePath) {
    controller_.uploadImagePath = plan.imagePath;
  } else if (!view_.SelectEntry(kFirmwareCombo, plan.fileName)) {
    controller_.uploadImagePath = FirmwareImagePath(
        exeDir_, plan.fileName, plan.kind == kKindEsc ? kEscImageExtension : kBoxImageExtension);
    if (!controller_.uploadImagePath) {
      return Finish(result, "refused", kExitImageRefused, name + " is no image file name");
    }
  }
  controller_.uploadWatcher = this;
  controller_.link.observer = trace_.get();
  controller_.link.health = {};
  slot_ = output_.AddProgress(label_);
  const auto start = Clock::now();
  controller_.OnUpdateClicked();
  result.outcome = controller_.WaitForUpload();
  result.elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  controller_.uploadWatcher = nullptr;
  slot_ = -1;
  const std::string message = ToUtf8(result.outcome.message);

  switch (result.outcome.result) {
    case UploadResult::kRefused:
      return Finish(result, "refused", kExitImageRefused, message);
    case UploadResult::kFailed:
      return Finish(result, "failed", kExitDeviceFailure, message);
    case UploadResult::kStopped:
      return Finish(result, "stopped", kExitInterrupted,
                    "stopped after " + std::to_string(result.outcome.bytesSent) + " of " +
                        std::to_string(result.outcome.bytesTotal) +
                        " bytes, between two packets; the device waits for a new update");
    case UploadResult::kCompleted:
      break;
  }

  // The upload asked for a new identification; the next probes make it.
  if (!PollUntilIdentified()) {
    if (stop_.load()) {
      return Finish(result, "not verified", kExitInterrupted,
                    "written, then stopped before the device was identified again");
    }
    return Finish(result, "not verified", kExitDeviceFailure,
                  "written, but the device was not identified again");
  }
  result.firmwareAfter = ToUtf8(controller_.firmwareName);
  if (!plan.listed) {
    return Finish(result, "not verified", kExitDone,
                  "written; verified against nothing: the catalogue does not list this image; "
                  "the device now reports software " +
                      HexBytes(controller_.softwareVersion));
  }
  if (controller_.softwareVersion != plan.listed->software) {
    return Finish(result, "not verified", kExitDeviceFailure,
                  "written, but the device reports software " +
                      HexBytes(controller_.softwareVersion) + " instead of " +
                      HexBytes(plan.listed->software) + " (" +
                      ToUtf8(plan.listed->firmwareName) + ")");
  }
  result.verified = true;
  return Finish(result, "updated", kExitDone, "now runs " + result.firmwareAfter);
}


}  // namespace veltaro::cli
