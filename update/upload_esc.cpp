// The ESC firmware upload. The image is read twice: before the poll timer
// stops, to count its bytes and check every line, and again after the
// opening sequence, to send it line by line.
#include <iterator>
#include <optional>
#include <string>

#include "link/device_commands.h"
#include "update/firmware_image.h"
#include "update/image_file.h"
#include "update/upload.h"
#include "update/upload_steps.h"
#include "update/upload_texts.h"

namespace veltaro {
namespace {

static_assert(std::size(upload_text::kEscOpeningFailures) == std::size(cmd::kEscOpening));

// Sends the image line by line, until every line was acknowledged, one
// failed or the host asked to stop. Bytes that do not add up to the counted
// size are a failure too.
TransferEnd SendEscImage(UploadContext& context, UploadHost& host, std::string_view image,
                         std::uint32_t size) {
  UploadProgress progress(host, upload_text::kEscProgressPrefix, size);
  EscLineReader lines(image);
  TransferEnd end;
  int index = 0;
  while (const auto line = lines.Next()) {
    if (host.StopRequested()) {
      end.stopped = true;
      break;
    }
    // The file may have changed since it was checked.
    const auto packet = EscLinePacket(*line);
    if (!packet) {
      end.failure = upload_text::kFormatError;
      break;
    }
    context.link.step = {LineStepKind::kPacket, index++};
    end.failure = PacketFailure(
        SendAckedPacket(context.link, context.rxBuffer, packet->view(), cmd::kEscAck));
    if (end.failure) break;
    progress.Add(static_cast<std::uint32_t>(packet->length));
  }
  end.sent = progress.sent();
  if (!end.failure && !end.stopped && end.sent != size) {
    end.failure = upload_text::kBytesNumberError;
  }
  return end;
}

}  // namespace

UploadOutcome UploadEscFirmware(UploadContext& context, UploadHost& host) {
  // Checks; the link is not touched and the poll timer keeps running.
  if (context.deviceKind != kKindEsc || context.linkStage != kStageIdentified) {
    return RefuseUpload(context, host, upload_text::kEscConnectionError);
  }
  if (!context.selectedFirmware && !context.imagePath) {
    return RefuseUpload(context, host, upload_text::kEscSelectFirmware);
  }
  const auto path = UploadImagePath(context, kEscImageExtension);
  if (!path || !ImageFileExists(*path)) {
    return RefuseUpload(context, host, upload_text::kFileMissing);
  }
  std::string image;
  // A file over the cap cannot be an ESC image: refused as malformed, as a
  // line too long for a packet is. Anything but a regular file, or one that
  // cannot be read, is a read error.
  if (const ImageReadResult read = ReadImageFile(*path, kEscImageFileCap, image);
      read != ImageReadResult::kOk) {
    return RefuseUpload(context, host,
                        read == ImageReadResult::kTooLarge ? upload_text::kFormatError
                                                           : upload_text::kReadFileError);
  }
  const std::uint32_t size = EscImageSize(image);
  if (size == 0) {
    host.ShowMessage(upload_text::kEscFileEmpty, host.ApplicationName(), MessageIcon::kError);
    return {UploadResult::kRefused, upload_text::kEscFileEmpty};
  }
  // Every line is checked now, so that a bad one never leaves the ESC with
  // part of an image.
  if (!EscImageWellFormed(image)) {
    return RefuseUpload(context, host, upload_text::kFormatError);
  }

  // From here on the upload alone uses the link.
  host.StopPoll();
  context.link.Purge();
  for (std::size_t step = 0; step < std::size(cmd::kEscOpening); ++step) {
    context.link.step = {LineStepKind::kOpening, static_cast<int>(step)};
    if (!OpeningStep(context.link, context.rxBuffer, cmd::kEscOpening[step])) {
      UploadOutcome outcome = FailUpload(context, host, upload_text::kEscOpeningFailures[step]);
      outcome.bytesTotal = size;
      return outcome;
    }
  }

  // The image is read afresh for the transfer.
  if (ReadImageFile(*path, kEscImageFileCap, image) != ImageReadResult::kOk) {
    host.ShowMessage(upload_text::kReadFileError, context.title, MessageIcon::kError);
    ResumePolling(context, host);
    return {UploadResult::kFailed, upload_text::kReadFileError, 0, size};
  }
  const TransferEnd end = SendEscImage(context, host, image, size);
  return FinishUpload(context, host, end, upload_text::kEscComplete, size);
}

}  // namespace veltaro
