#include "cli/adapter_session.h"

#include <chrono>

#include "base/os_error.h"
#include "base/text.h"
#include "cli/exit_codes.h"
#include "cli/ports.h"
#include "diagnostics/port_access.h"
#include "ui/poll_timer.h"

namespace veltaro::cli {
namespace {

const char* KindName(DeviceKind kind) { return kind == DeviceKind::kBox ? "box" : "esc"; }

}  // namespace

const char* UploadStatusName(UploadStatus status) {
  switch (status) {
    case UploadStatus::kCompleted:
      return "completed";
    case UploadStatus::kFailed:
      return "failed";
    case UploadStatus::kStopped:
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

AdapterSession::AdapterSession(std::string label, PortBackend& backend,
                               std::filesystem::path exeDir, Output& output,
                               const std::atomic<bool>& stop, TraceSink* trace)
    : label_(std::move(label)),
      output_(output),
      stop_(stop),
      trace_(trace ? trace->ObserverFor(label_) : nullptr),
      session_(backend, std::move(exeDir)) {
  session_.link().observer = trace_.get();
}

WaitLimits AdapterSession::Limits() const {
  return {.within = std::chrono::milliseconds(kIdentifyPolls * kPollPeriodMs),
          .period = std::chrono::milliseconds(kPollPeriodMs),
          .stop = &stop_,
          .openErrorIsFinal = &OpenErrorIsFinal};
}

int AdapterSession::IdentifyFailed(const std::string& step, const std::string& message,
                                   int exitCode) {
  identifyFailure_ = message;
  output_.Error(label_, step, message, exitCode);
  return exitCode;
}

int AdapterSession::Identify(DeviceKind kind) {
  identifyFailure_.clear();
  const IdentifyResult result = session_.Identify(kind, Limits());
  switch (result.failure) {
    case IdentifyFailure::kNone:
      // The device answered, but the catalogue could not be read to name
      // it: no model is shown for one the catalogue may well know.
      if (result.catalogueFailed) {
        return IdentifyFailed("catalogue", ToUtf8(kDatabaseOpenFailedText), kExitCatalogue);
      }
      return kExitDone;
    case IdentifyFailure::kStopped:
      return IdentifyFailed("identify", "stopped before the device was identified",
                            kExitInterrupted);
    case IdentifyFailure::kPortNotOpened: {
      const int error = result.osError;
      if (const std::string text = NotASerialDeviceText(error); !text.empty()) {
        return IdentifyFailed("port", label_ + " " + text, kExitNoAdapter);
      }
      // A port named on the command line is spoken of by its name.
      std::string message = namedPort
                                ? "Cannot open " + label_ + "."
                                : std::string("No CP210x USB adapter (10c4:ea60) could be opened.");
      if (error != 0) {
        message += " " + OsErrorText(error) + ".";
        const std::string advice = PortAccessAdvice(ToUtf16(label_), error);
        if (!advice.empty()) message += " " + advice;
      }
      return IdentifyFailed("port", message, kExitNoAdapter);
    }
    case IdentifyFailure::kNoEcho:
      return IdentifyFailed("identify",
                            "The adapter does not answer: nothing comes back on its line. Check "
                            "the cable and the Program Box.",
                            kExitDeviceFailure);
    case IdentifyFailure::kNoAnswer:
      break;
  }
  return IdentifyFailed("identify",
                        kind == DeviceKind::kEsc
                            ? "The ESC behind the Program Box does not answer. Check its "
                              "connection and power."
                            : "The Program Box does not answer. Check its connection.",
                        kExitDeviceFailure);
}

void AdapterSession::ReportIdentity() {
  const DeviceIdentity& id = session_.identity();
  const std::string model = ToUtf8(id.shownModel());
  const std::string firmware = ToUtf8(id.firmwareName);
  const std::string file = ToUtf8(id.firmwareFile);
  const std::string hardware = HexBytes(id.hardwareVersion);
  const std::string software = HexBytes(id.softwareVersion);
  output_.Event({{"event", "identified"},
                 {"port", label_},
                 {"kind", KindName(id.kind)},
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
  if (slot_ < 0) slot_ = output_.AddProgress(label_);
  output_.Progress(slot_, sent, total);
}

SessionResult AdapterSession::Finish(SessionResult result, const std::string& status,
                                     int exitCode, const std::string& message) {
  result.status = status;
  result.exitCode = exitCode;
  result.message = message;
  result.health = session_.link().health;
  return result;
}

SessionResult AdapterSession::Update(const UpdatePlan& plan) {
  const DeviceIdentity before = session_.identity();
  SessionResult result;
  result.port = label_;
  result.model = ToUtf8(before.shownModel());
  result.firmwareBefore = ToUtf8(before.firmwareName);
  const std::string name = ToUtf8(plan.fileName);
  const std::string device = result.model.empty() ? "this device" : result.model;

  // Unless forced: only an image the catalogue lists for this model, and
  // not the firmware the device already runs. Verified afterwards either way.
  const UpdateRequest request{
      .fileName = plan.fileName,
      .imagePath = plan.imagePath,
      .policy = {.requireListedForModel = !plan.force, .skipIfCurrent = !plan.force, .verify = true}};
  session_.link().health = {};
  slot_ = -1;
  const UpdateOutcome outcome = session_.Update(request, *this, Limits());
  slot_ = -1;
  const PreparedUpdate& prepared = outcome.prepared;
  const std::optional<FirmwareRow>& listed = prepared.plan.listed;

  switch (outcome.status) {
    case UpdateOutcome::Status::kRefused:
      switch (prepared.refusal) {
        case UpdateRefusal::kNotListedForModel:
          return Finish(result, "refused", kExitImageRefused,
                        (listed ? name + " is firmware for " + ToUtf8(listed->deviceModel) +
                                      ", not for " + device
                                : "the catalogue does not list " + name + " for " + device) +
                            " (--force writes it anyway)");
        case UpdateRefusal::kCatalogueUnreadable:
          return Finish(result, "refused", kExitCatalogue, ToUtf8(kDatabaseOpenFailedText));
        default:
          return Finish(result, "refused", kExitImageRefused, ToUtf8(prepared.text));
      }
    case UpdateOutcome::Status::kUpToDate:
      result.firmwareAfter = result.firmwareBefore;
      result.verified = true;
      return Finish(result, "up to date", kExitDone,
                    "already runs " + ToUtf8(listed->firmwareName) +
                        "; left alone (--force writes it again)");
    case UpdateOutcome::Status::kDeviceNotAsShown: {
      result.elapsedMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(outcome.uploadTime).count();
      const DeviceIdentity& found = outcome.run->found;
      if (outcome.run->check == DeviceCheck::kNoAnswer) {
        return Finish(result, "failed", kExitDeviceFailure,
                      "the device did not answer when asked again right before the update; "
                      "nothing was written");
      }
      const std::string now = found.deviceModel.empty() ? "a device the catalogue does not list"
                                                        : ToUtf8(found.deviceModel);
      return Finish(result, "refused", kExitDeviceFailure,
                    "the device is no longer the one identified: it now reports " + now + " " +
                        ToUtf8(found.firmwareName) + " (hardware " +
                        HexBytes(found.hardwareVersion) + ", software " +
                        HexBytes(found.softwareVersion) + "); nothing was written");
    }
    case UpdateOutcome::Status::kUploadEnded:
    case UpdateOutcome::Status::kWritten:
      break;
  }

  const UploadReport& report = *outcome.report;
  result.upload = report.status;
  result.bytesSent = report.bytesSent;
  result.bytesTotal = report.bytesTotal;
  result.elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(outcome.uploadTime).count();
  switch (report.status) {
    case UploadStatus::kFailed:
      return Finish(result, "failed", kExitDeviceFailure,
                    ToUtf8(ReportText(*prepared.plan.profile, report)));
    case UploadStatus::kStopped:
      return Finish(result, "stopped", kExitInterrupted,
                    "stopped after " + std::to_string(report.bytesSent) + " of " +
                        std::to_string(report.bytesTotal) +
                        " bytes, between two packets; the device may not start until it is "
                        "updated again");
    case UploadStatus::kCompleted:
      break;
  }

  const VerifyResult& verify = *outcome.verification;
  switch (verify.result) {
    case Verification::kStopped:
    case Verification::kNotIdentified:
      if (verify.result == Verification::kStopped || stop_.load()) {
        return Finish(result, "not verified", kExitInterrupted,
                      "written, then stopped before the device was identified again");
      }
      return Finish(result, "not verified", kExitDeviceFailure,
                    "written, but the device was not identified again");
    case Verification::kAgainstNothing:
      result.firmwareAfter = ToUtf8(verify.after.firmwareName);
      return Finish(result, "not verified", kExitDone,
                    "written; verified against nothing: the catalogue does not list this image; "
                    "the device now runs " + result.firmwareAfter + " (software " +
                        HexBytes(verify.after.softwareVersion) + ")");
    case Verification::kNotVerified:
      result.firmwareAfter = ToUtf8(verify.after.firmwareName);
      if (verify.after.softwareVersion != verify.expectedSoftware) {
        return Finish(result, "not verified", kExitDeviceFailure,
                      "written, but the device reports software " +
                          HexBytes(verify.after.softwareVersion) + " instead of " +
                          HexBytes(listed->software) + " (" + ToUtf8(listed->firmwareName) + ")");
      }
      return Finish(result, "not verified", kExitDeviceFailure,
                    "written, but the device reports hardware " +
                        HexBytes(verify.after.hardwareVersion) + " instead of " +
                        HexBytes(verify.expectedHardware));
    case Verification::kVerified:
      break;
  }
  result.firmwareAfter = ToUtf8(verify.after.firmwareName);
  result.verified = true;
  return Finish(result, "updated", kExitDone, "now runs " + result.firmwareAfter);
}

}  // namespace veltaro::cli
