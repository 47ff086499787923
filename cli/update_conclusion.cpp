/*
 * Turns the end of an update, or the refusal of an image, into the status, exit code, message and
 * step that the tool reports. ConcludeUpdate asks three questions in order: did the update end
 * before any upload, how did the upload end, and what did the verification find. Each question
 * reads a part of the outcome that only matters once the earlier ones have let it through, so the
 * order of the switches must stay. ImageRefusalMessage serves the earlier case of an image turned
 * down on its own. Nothing here prints or keeps state.
 */
#include "cli/update_conclusion.h"

#include "base/text.h"
#include "catalogue/product_catalog.h"
#include "cli/exit_codes.h"
#include "core/update_texts.h"

namespace veltaro::cli {
namespace {

// Leaves firmwareAfter empty and verified false, so a caller that knows what the device runs must
// set them on the result.
Conclusion Ended(ResultStatus status, int exitCode, std::string message, const char* step) {
  Conclusion conclusion;
  conclusion.status = status;
  conclusion.exitCode = exitCode;
  conclusion.message = std::move(message);
  conclusion.step = step;
  return conclusion;
}

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

// Where in the image the fault lies, for a message.
std::string Where(const ImageFault& fault) {
  if (fault.line > 0) return "line " + std::to_string(fault.line) + ": ";
  if (fault.offset >= 0) return "byte offset " + std::to_string(fault.offset) + ": ";
  return "";
}

}  // namespace

const char* StatusWord(ResultStatus status) {
  switch (status) {
    case ResultStatus::kUpdated:
      return "updated";
    case ResultStatus::kNotVerified:
      return "not verified";
    case ResultStatus::kUpToDate:
      return "up to date";
    case ResultStatus::kRefused:
      return "refused";
    case ResultStatus::kFailed:
      return "failed";
    case ResultStatus::kStopped:
      return "stopped";
    case ResultStatus::kNoDevice:
      return "no device";
  }
  // Reached only by a value that is none of the enumerators; it is then told as a failure.
  return "failed";
}

const char* UploadStatusWord(UploadStatus status) {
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

std::string HexText(const VersionBytes& bytes) { return Utf8(HexBytes(bytes)); }

std::pair<std::string, int> ImageRefusalMessage(const PreparedImage& image,
                                                const DeviceProfile& profile,
                                                const std::string& shown) {
  switch (image.refusal) {
    case UpdateRefusal::kCatalogueUnreadable:
      // The image is not to blame here, so its name stays out of the message and the exit code is
      // the catalogue's.
      return {Utf8(kDatabaseOpenFailedText), kExitCatalogue};
    case UpdateRefusal::kOtherKindImage:
      return {Utf8(OtherKindImageText(profile, ToUtf16(shown))), kExitImageRefused};
    case UpdateRefusal::kFormatError:
    case UpdateRefusal::kChainError:
      // The same test as in Where, so Where has a place to name whenever this branch is taken.
      if (image.fault && (image.fault->line > 0 || image.fault->offset >= 0)) {
        return {shown + ": " + Where(*image.fault) + image.fault->reason, kExitImageRefused};
      }
      if (image.fault) {
        // A file over the kind's cap: no line or offset, the window's text.
        return {shown + ": " + Utf8(image.text) + " (" + image.fault->reason + ")", kExitImageRefused};
      }
      // A format or chain error that carries no fault gets the general text below.
      break;
    default:
      break;
  }
  return {shown + ": " + Utf8(image.text), kExitImageRefused};
}

// Relies on the outcome being filled to match its status: `run` and the plan's profile for
// kDeviceNotAsShown, `listed` for kUpToDate, `report` for an upload that began, and `verification`
// once that upload completed. These are dereferenced without a test, so a new status must fill
// what its branch reads.
Conclusion ConcludeUpdate(const UpdateOutcome& outcome, std::u16string_view name,
                          const DeviceIdentity& before, bool stopRaised) {
  const PreparedUpdate& prepared = outcome.prepared;
  const std::optional<FirmwareRow>& listed = prepared.plan.listed;
  switch (outcome.status) {
    case UpdateOutcome::Status::kRefused:
      // Each branch returns, so a refusal never runs on into the kUpToDate case.
      switch (prepared.refusal) {
        case UpdateRefusal::kNotListedForModel:
          return Ended(ResultStatus::kRefused, kExitImageRefused,
                       Utf8(NotListedText(prepared.rows, name, before)) + " (--force writes it anyway)",
                       "image");
        case UpdateRefusal::kCatalogueUnreadable:
          return Ended(ResultStatus::kRefused, kExitCatalogue, Utf8(kDatabaseOpenFailedText),
                       "catalogue");
        default:
          return Ended(ResultStatus::kRefused, kExitImageRefused, Utf8(prepared.text), "image");
      }
    case UpdateOutcome::Status::kUpToDate: {
      Conclusion conclusion =
          Ended(ResultStatus::kUpToDate, kExitDone,
                "already runs " + Utf8(listed->firmwareName) + "; left alone (--force writes it again)",
                "upload");
      // Nothing was written, so the firmware found before the update is also the one afterwards,
      // and it counts as verified without an upload.
      conclusion.firmwareAfter = Utf8(before.firmwareName);
      conclusion.verified = true;
      return conclusion;
    }
    case UpdateOutcome::Status::kDeviceNotAsShown: {
      const DeviceProfile& profile = *prepared.plan.profile;
      // Silence is a failure, while a device that answers as a different one is a refusal. Both
      // share the exit code and the "identify" step, so only status and message tell them apart.
      if (outcome.run->check == DeviceCheck::kNoAnswer) {
        return Ended(ResultStatus::kFailed, kExitDeviceFailure,
                     Utf8(profile.texts.openingFailures.front()) +
                         " (the device did not answer before the update; nothing was written)",
                     "identify");
      }
      return Ended(ResultStatus::kRefused, kExitDeviceFailure,
                   Utf8(DeviceChangedText(profile, before, outcome.run->found)), "identify");
    }
    // Both go on to the upload report, which decides between failed, stopped and completed.
    case UpdateOutcome::Status::kUploadEnded:
    case UpdateOutcome::Status::kWritten:
      break;
  }

  const UploadReport& report = *outcome.report;
  switch (report.status) {
    case UploadStatus::kFailed:
      return Ended(ResultStatus::kFailed, kExitDeviceFailure,
                   Utf8(ReportText(*prepared.plan.profile, report)), "upload");
    case UploadStatus::kStopped:
      // Part of the image is already on the device, hence the counts and the warning: 2048 sent of
      // 8192 reads "stopped after 2048 of 8192 bytes".
      return Ended(ResultStatus::kStopped, kExitInterrupted,
                   "stopped after " + std::to_string(report.bytesSent) + " of " +
                       std::to_string(report.bytesTotal) +
                       " bytes, between two packets; the device may not start until it is "
                       "updated again",
                   "upload");
    case UploadStatus::kCompleted:
      break;
  }

  const VerifyResult& verify = *outcome.verification;
  Conclusion conclusion;
  switch (verify.result) {
    case Verification::kStopped:
    case Verification::kNotIdentified:
      // A stop can also show up as a device that was not identified, so stopRaised decides the
      // exit code then. The status stays kNotVerified either way, because the image was written in
      // full.
      if (verify.result == Verification::kStopped || stopRaised) {
        return Ended(ResultStatus::kNotVerified, kExitInterrupted,
                     "written, then stopped before the device was identified again", "upload");
      }
      // The division drops the rest: 5000 ms would read "5 s", and so would 5900 ms.
      return Ended(ResultStatus::kNotVerified, kExitDeviceFailure,
                   Utf8(kNotIdentifiedAgainText) + " within " +
                       std::to_string(kComeBackMs / 1000) + " s",
                   "upload");
    // The device answered and only the version to compare with is missing, so the exit code is
    // that of success while `verified` stays false.
    case Verification::kAgainstNothing:
      conclusion = Ended(ResultStatus::kNotVerified, kExitDone,
                         "written; could not verify: the catalogue gives no version of this "
                         "image for the model, and the device now runs " +
                             Utf8(verify.after.firmwareName) + " (software " +
                             HexText(verify.after.softwareVersion) + ")",
                         "upload");
      break;
    case Verification::kNotVerified:
      conclusion = Ended(ResultStatus::kNotVerified, kExitDeviceFailure,
                         Utf8(NotVerifiedText(prepared.plan, verify)), "upload");
      break;
    case Verification::kVerified:
      conclusion = Ended(ResultStatus::kUpdated, kExitDone,
                         "now runs " + Utf8(verify.after.firmwareName), "upload");
      conclusion.verified = true;
      break;
  }
  // Only the three results with a device identified again get here; the returns above leave
  // firmwareAfter empty.
  conclusion.firmwareAfter = Utf8(verify.after.firmwareName);
  return conclusion;
}

}  // namespace veltaro::cli
