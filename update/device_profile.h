// The two devices an image can be written into, as data over one upload
// engine: the image file's extension, size cap and parser, the opening
// sequence and acknowledge byte, and the texts the operator is shown for
// each way an upload can end. The bytes and time-outs come from
// link/device_commands.h, the texts from update/upload_texts.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/device_commands.h"
#include "link/link_state.h"
#include "update/image_file.h"
#include "update/packet_plan.h"
#include "update/upload_texts.h"

namespace veltaro {

// Everything an upload of one device kind may tell the operator.
struct UploadTexts {
  std::u16string_view connectionError;  // the device is not this kind, or not identified
  std::u16string_view selectFirmware;   // no firmware entry selected
  std::u16string_view fileMissing;
  std::u16string_view readFileError;
  std::u16string_view formatError;
  std::u16string_view fileEmpty;        // only for a profile that refuses empty images
  std::u16string_view bytesNumberError; // the image's packets do not add up
  std::u16string_view transferError;    // a packet's write or echo failed
  std::u16string_view noAcknowledge;
  // One per step of the opening sequence, in its order.
  std::span<const char16_t* const> openingFailures;
  // "<progressPrefix><percent>%" while packets go out; `complete` at the end.
  std::u16string_view progressPrefix;
  std::u16string_view complete;
};

struct DeviceProfile {
  int kind;  // kKindEsc or kKindBox (link/link_state.h)
  std::u16string_view imageExtension;  // ".eup" or ".xup"
  std::size_t imageFileCap;            // larger files are refused unread (as malformed)
  ImageParse (*parse)(std::string_view fileBytes);
  bool refusesEmptyImage;  // ESC: "The file is empty!"; a Program Box takes an empty image
  // ESC: the image is read again after the opening sequence and sent line
  // by line as it then reads, with this parser (the line format alone; the
  // whole-image rules were applied before the device was touched), so a
  // file that changed or went away ends the upload there. Null for a
  // device whose image is read once.
  ImageParse (*parseSecondReading)(std::string_view fileBytes);
  std::span<const cmd::OpeningStepSpec> opening;
  std::uint8_t ack;  // the byte that acknowledges a packet
  UploadTexts texts;
};

inline constexpr DeviceProfile kEscProfile = {
    .kind = kKindEsc,
    .imageExtension = kEscImageExtension,
    .imageFileCap = kEscImageFileCap,
    .parse = &ParseEscImage,
    .refusesEmptyImage = true,
    .parseSecondReading = &ParseEscLines,
    .opening = cmd::kEscOpening,
    .ack = cmd::kEscAck,
    .texts = {
        .connectionError = upload_text::kEscConnectionError,
        .selectFirmware = upload_text::kEscSelectFirmware,
        .fileMissing = upload_text::kFileMissing,
        .readFileError = upload_text::kReadFileError,
        .formatError = upload_text::kFormatError,
        .fileEmpty = upload_text::kEscFileEmpty,
        .bytesNumberError = upload_text::kBytesNumberError,
        .transferError = upload_text::kTransferError,
        .noAcknowledge = upload_text::kNoAcknowledge,
        .openingFailures = upload_text::kEscOpeningFailures,
        .progressPrefix = upload_text::kEscProgressPrefix,
        .complete = upload_text::kEscComplete,
    },
};

inline constexpr DeviceProfile kBoxProfile = {
    .kind = kKindBox,
    .imageExtension = kBoxImageExtension,
    .imageFileCap = kBoxImageFileCap,
    .parse = &ParseBoxImage,
    .refusesEmptyImage = false,
    .parseSecondReading = nullptr,
    .opening = cmd::kBoxOpening,
    .ack = cmd::kBoxAck,
    .texts = {
        .connectionError = upload_text::kBoxConnectionError,
        .selectFirmware = upload_text::kBoxSelectFirmware,
        .fileMissing = upload_text::kFileMissing,
        .readFileError = upload_text::kReadFileError,
        .formatError = upload_text::kFormatError,
        .fileEmpty = {},
        .bytesNumberError = upload_text::kBytesNumberError,
        .transferError = upload_text::kTransferError,
        .noAcknowledge = upload_text::kNoAcknowledge,
        .openingFailures = upload_text::kBoxOpeningFailures,
        .progressPrefix = upload_text::kBoxProgressPrefix,
        .complete = upload_text::kBoxComplete,
    },
};

static_assert(kEscProfile.texts.openingFailures.size() == kEscProfile.opening.size());
static_assert(kBoxProfile.texts.openingFailures.size() == kBoxProfile.opening.size());

// The profile of a device kind; null for kKindNone or anything else.
const DeviceProfile* ProfileForKind(int kind);

// "<prefix><percent>%", e.g. "ESC Firmware Save \u2026. 42%".
std::u16string ProgressText(const DeviceProfile& profile, int percent);

}  // namespace veltaro
