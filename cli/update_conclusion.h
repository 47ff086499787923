// How the command-line tool tells the end of an update: one function from
// the core's outcome to the result's status, exit code, message and step,
// kept apart from any output so that a table of outcomes can test it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/session.h"

namespace veltaro::cli {

// The `status` of a `done` event and of the results table.
enum class ResultStatus {
  kUpdated,      // written and verified
  kNotVerified,  // written; the device did not confirm the image
  kUpToDate,     // the device already ran the image; left alone
  kRefused,      // nothing written: the image or the device was not the right one
  kFailed,       // the upload failed, or the device did not answer before it
  kStopped,      // the user stopped the upload between packets
  kNoDevice,     // the adapter's device was never identified
};

// "updated", "not verified", "up to date", "refused", "failed", "stopped", "no device".
const char* StatusWord(ResultStatus status);
// "completed", "failed", "stopped".
const char* UploadStatusWord(UploadStatus status);

struct Conclusion {
  ResultStatus status = ResultStatus::kFailed;
  int exitCode = 0;
  std::string message;
  // The `step` of the error event that goes with a failure: "image",
  // "catalogue", "identify" or "upload".
  const char* step = "upload";
  std::string firmwareAfter;  // what the device runs afterwards, when known
  bool verified = false;
};

// `name`: the image as the user named it (its FileName or file stem);
// `before`: the device as identified before the update; `stopRaised`: the
// user's stop was seen.
Conclusion ConcludeUpdate(const UpdateOutcome& outcome, std::u16string_view name,
                          const DeviceIdentity& before, bool stopRaised);

// Why an image was refused before any device was touched, for `update`:
// the message and the exit code (4, or 3 for an unreadable catalogue).
// `shown`: the image's path or name as the user gave it.
std::pair<std::string, int> ImageRefusalMessage(const PreparedImage& image,
                                                const DeviceProfile& profile,
                                                const std::string& shown);

// "45 3C 01 00", for the tool's UTF-8 output.
std::string HexText(const VersionBytes& bytes);

}  // namespace veltaro::cli
