/*
 * Drives the core Session for one adapter and turns its results into output lines, events and exit
 * codes. Identify has to succeed first, because ReportIdentity and Update both read the identity
 * the Session then holds. Update passes this object to the Session as its upload observer, so
 * packet counts come back through Progress while the upload runs. The outcome, the conclusion
 * drawn from it and the line's health are then gathered into one SessionResult.
 */
#include "cli/adapter_session.h"

#include <chrono>

#include "base/os_error.h"
#include "base/text.h"
#include "cli/exit_codes.h"
#include "cli/ports.h"
#include "diagnostics/port_access.h"
#include "cli/update_conclusion.h"

namespace veltaro::cli {

AdapterSession::AdapterSession(std::string label, PortBackend& backend,
                               std::filesystem::path exeDir, Output& output,
                               const std::atomic<bool>& stop, TraceSink* trace)
    : label_(std::move(label)),
      output_(output),
      stop_(stop),
      trace_(trace ? trace->ObserverFor(label_) : nullptr),
      session_(backend, std::move(exeDir)) {
  // The link gets a plain pointer, null without a trace sink. trace_ is declared before session_,
  // so it is built first and destroyed last and the pointer never outlives its observer.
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
  // Kept as well as printed, so a caller can still quote the reason later. Identify clears it on
  // entry, which leaves it empty after a success.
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
      // Asked first because this text replaces the whole message: a device of the wrong sort needs
      // no advice on access.
      if (const std::string text = NotASerialDeviceText(error); !text.empty()) {
        return IdentifyFailed("port", label_ + " " + text, kExitNoAdapter);
      }
      // A port named on the command line is spoken of by its name.
      std::string message = namedPort
                                ? "Cannot open " + label_ + "."
                                : std::string("No CP210x USB adapter (10c4:ea60) could be opened.");
      // With an error number the system's text follows, then access advice if there is any.
      // Without one there is nothing to quote, and only then are adapters without a port
      // considered.
      if (error != 0) {
        message += " " + OsErrorText(error) + ".";
        const std::string advice = PortAccessAdvice(ToUtf16(label_), error);
        if (!advice.empty()) message += " " + advice;
      } else if (const std::string advice = PortlessAdapterAdvice(result.withoutPort);
                 !advice.empty()) {
        message += " " + advice;  // plugged in, but no driver gave it a port
      }
      return IdentifyFailed("port", message, kExitNoAdapter);
    }
    case IdentifyFailure::kNoEcho:
      return IdentifyFailed("identify",
                            "The adapter does not answer: nothing comes back on its line. Check "
                            "the cable and the Program Box.",
                            kExitDeviceFailure);
    case IdentifyFailure::kNoAnswer:
      // Leaves the switch for the shared return below, which also gives a failure code for a value
      // no case lists.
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
  const std::string hardware = HexText(id.hardwareVersion);
  const std::string software = HexText(id.softwareVersion);
  // The event carries model and file even when they are empty; the text lines show a placeholder
  // or leave the line out.
  output_.Event({{"event", "identified"},
                 {"port", label_},
                 {"kind", ProfileOf(id.kind)->word},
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

SessionResult AdapterSession::Update(const UpdateRequest& request) {
  // A copy, not a reference: the result must name the model and firmware from before the upload,
  // whatever the Session does to its identity meanwhile.
  const DeviceIdentity before = session_.identity();
  // Health and slot start afresh, so the result counts this update's line faults alone and
  // Progress opens a new line instead of writing to an earlier one.
  session_.link().health = {};
  slot_ = -1;
  const UpdateOutcome outcome = session_.Update(request, *this, Limits());
  slot_ = -1;

  const Conclusion conclusion =
      ConcludeUpdate(outcome, request.fileName.value_or(u""), before, stop_.load());
  SessionResult result;
  result.port = label_;
  result.model = ToUtf8(before.shownModel());
  result.firmwareBefore = ToUtf8(before.firmwareName);
  result.status = conclusion.status;
  result.exitCode = conclusion.exitCode;
  result.message = conclusion.message;
  result.step = conclusion.step;
  result.firmwareAfter = conclusion.firmwareAfter;
  result.verified = conclusion.verified;
  result.health = session_.link().health;
  // Without a run elapsedMs stays 0. Without a report upload stays empty and both byte counts stay
  // 0, so upload is what tells a missing report from one that sent nothing.
  if (outcome.run) {
    result.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(outcome.uploadTime).count();
  }
  if (outcome.report) {
    result.upload = outcome.report->status;
    result.bytesSent = outcome.report->bytesSent;
    result.bytesTotal = outcome.report->bytesTotal;
  }
  return result;
}

}  // namespace veltaro::cli
