// The Program Box firmware upload. The image is decoded whole, and its
// record chain checked, before the poll timer stops; the records are then
// sent from the decoded image one by one.
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "link/device_commands.h"
#include "update/firmware_image.h"
#include "update/image_file.h"
#include "update/upload.h"
#include "update/upload_steps.h"
#include "update/upload_texts.h"

namespace veltaro {
namespace {

static_assert(std::size(upload_text::kBoxOpeningFailures) == std::size(cmd::kBoxOpening));

// Sends the records in order. Returns the failure text, or nothing when every
// record was acknowledged and they add up to the whole image.
std::optional<std::u16string_view> SendBoxImage(UploadContext& context, UploadHost& host,
                                                std::span<const std::uint8_t> image) {
  const auto size = static_cast<std::uint32_t>(image.size());
  UploadProgress progress(host, upload_text::kBoxProgressPrefix, size);
  for (std::size_t offset = 0; offset < image.size();) {
    const auto record = BoxRecordAt(image, offset);
    if (!record) break;  // refused before the stop; counted below all the same
    if (const auto failure = PacketFailure(
            SendAckedPacket(context.link, context.rxBuffer, *record, cmd::kBoxAck))) {
      return failure;
    }
    progress.Add(static_cast<std::uint32_t>(record->size()));
    offset += record->size();
  }
  if (progress.sent() != size) return upload_text::kBytesNumberError;
  return std::nullopt;
}

}  // namespace

void UploadBoxFirmware(UploadContext& context, UploadHost& host) {
  // Checks; the link is not touched and the poll timer keeps running.
  if (context.deviceKind != kKindBox || context.linkStage != kStageIdentified) {
    return RefuseUpload(context, host, upload_text::kBoxConnectionError);
  }
  if (!context.selectedFirmware) {
    return RefuseUpload(context, host, upload_text::kBoxSelectFirmware);
  }
  const auto path =
      FirmwareImagePath(context.exeDir, *context.selectedFirmware, kBoxImageExtension);
  if (!path || !ImageFileExists(*path)) {
    return RefuseUpload(context, host, upload_text::kFileMissing);
  }
  std::string file;
  // A file over the cap holds more than the image capacity: the format
  // error, as for any image that decodes to more than it can hold.
  if (const ImageReadResult read = ReadImageFile(*path, kBoxImageFileCap, file);
      read != ImageReadResult::kOk) {
    return RefuseUpload(context, host,
                        read == ImageReadResult::kTooLarge ? upload_text::kFormatError
                                                           : upload_text::kReadFileError);
  }
  const BoxImage decoded = LoadBoxImage(file);
  if (decoded.outcome != BoxImageOutcome::kLoaded) {
    return RefuseUpload(context, host, upload_text::kFormatError);
  }
  // The records must tile the image, each within one transfer, so that the
  // Program Box only ever receives whole records of a whole image.
  if (CheckBoxRecords(decoded.image) != BoxChainCheck::kOk) {
    return RefuseUpload(context, host, upload_text::kBytesNumberError);
  }

  // From here on the upload alone uses the link.
  host.StopPoll();
  context.link.Purge();
  for (std::size_t step = 0; step < std::size(cmd::kBoxOpening); ++step) {
    if (!OpeningStep(context.link, context.rxBuffer, cmd::kBoxOpening[step])) {
      return FailUpload(context, host, upload_text::kBoxOpeningFailures[step]);
    }
  }
  if (const auto failure = SendBoxImage(context, host, decoded.image)) {
    return FailUpload(context, host, *failure);
  }

  host.SetStatusText(upload_text::kBoxComplete);
  host.Pause(cmd::kUploadCompletePauseMs);
  ResumePolling(context, host);
}

}  // namespace veltaro
