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

// Sends the records in order, until every record was acknowledged, one
// failed or the host asked to stop. Records that do not add up to the whole
// image are a failure too.
TransferEnd SendBoxImage(UploadContext& context, UploadHost& host,
                         std::span<const std::uint8_t> image) {
  const auto size = static_cast<std::uint32_t>(image.size());
  UploadProgress progress(host, upload_text::kBoxProgressPrefix, size);
  TransferEnd end;
  int index = 0;
  for (std::size_t offset = 0; offset < image.size();) {
    if (host.StopRequested()) {
      end.stopped = true;
      break;
    }
    const auto record = BoxRecordAt(image, offset);
    if (!record) break;  // refused before the stop; counted below all the same
    context.link.step = {LineStepKind::kPacket, index++};
    end.failure =
        PacketFailure(SendAckedPacket(context.link, context.rxBuffer, *record, cmd::kBoxAck));
    if (end.failure) break;
    progress.Add(static_cast<std::uint32_t>(record->size()));
    offset += record->size();
  }
  end.sent = progress.sent();
  if (!end.failure && !end.stopped && end.sent != size) {
    end.failure = upload_text::kBytesNumberError;
  }
  return end;
}

}  // namespace

UploadOutcome UploadBoxFirmware(UploadContext& context, UploadHost& host) {
  // Checks; the link is not touched and the poll timer keeps running.
  if (context.deviceKind != kKindBox || context.linkStage != kStageIdentified) {
    return RefuseUpload(context, host, upload_text::kBoxConnectionError);
  }
  if (!context.selectedFirmware && !context.imagePath) {
    return RefuseUpload(context, host, upload_text::kBoxSelectFirmware);
  }
  const auto path = UploadImagePath(context, kBoxImageExtension);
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
  const auto size = static_cast<std::uint32_t>(decoded.image.size());
  host.StopPoll();
  context.link.Purge();
  for (std::size_t step = 0; step < std::size(cmd::kBoxOpening); ++step) {
    context.link.step = {LineStepKind::kOpening, static_cast<int>(step)};
    if (!OpeningStep(context.link, context.rxBuffer, cmd::kBoxOpening[step])) {
      UploadOutcome outcome = FailUpload(context, host, upload_text::kBoxOpeningFailures[step]);
      outcome.bytesTotal = size;
      return outcome;
    }
  }
  const TransferEnd end = SendBoxImage(context, host, decoded.image);
  return FinishUpload(context, host, end, upload_text::kBoxComplete, size);
}

}  // namespace veltaro
