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

// Sends the image line by line. Returns the failure text, or nothing when
// every line was acknowledged and the bytes add up to the counted size.
std::optional<std::u16string_view> SendEscImage(UploadContext& context, UploadHost& host,
                                                std::string_view image, std::uint32_t size) {
  UploadProgress progress(host, upload_text::kEscProgressPrefix, size);
  EscLineReader lines(image);
  while (const auto line = lines.Next()) {
    // The file may have changed since it was checked.
    const auto packet = EscLinePacket(*line);
    if (!packet) return upload_text::kFormatError;
    if (const auto failure = PacketFailure(
            SendAckedPacket(context.link, context.rxBuffer, packet->view(), cmd::kEscAck))) {
      return failure;
    }
    progress.Add(static_cast<std::uint32_t>(packet->length));
  }
  if (progress.sent() != size) return upload_text::kBytesNumberError;
  return std::nullopt;
}

}  // namespace

void UploadEscFirmware(UploadContext& context, UploadHost& host) {
  // Checks; the link is not touched and the poll timer keeps running.
  if (context.deviceKind != kKindEsc || context.linkStage != kStageIdentified) {
    return RefuseUpload(context, host, upload_text::kEscConnectionError);
  }
  if (!context.selectedFirmware) {
    return RefuseUpload(context, host, upload_text::kEscSelectFirmware);
  }
  const auto path =
      FirmwareImagePath(context.exeDir, *context.selectedFirmware, kEscImageExtension);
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
    return host.ShowMessage(upload_text::kEscFileEmpty, host.ApplicationName(),
                            MessageIcon::kError);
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
    if (!OpeningStep(context.link, context.rxBuffer, cmd::kEscOpening[step])) {
      return FailUpload(context, host, upload_text::kEscOpeningFailures[step]);
    }
  }

  // The image is read afresh for the transfer.
  if (ReadImageFile(*path, kEscImageFileCap, image) != ImageReadResult::kOk) {
    host.ShowMessage(upload_text::kReadFileError, context.title, MessageIcon::kError);
    return ResumePolling(context, host);
  }
  if (const auto failure = SendEscImage(context, host, image, size)) {
    return FailUpload(context, host, *failure);
  }

  host.SetStatusText(upload_text::kEscComplete);
  host.Pause(cmd::kUploadCompletePauseMs);
  ResumePolling(context, host);
}

}  // namespace veltaro
