// The device kinds an image can be written into, as data over one
// identification and one upload engine: how supervision probes and names a
// device, the image file's extension, size cap and parser, the opening
// sequence and acknowledge byte, and the words and texts the operator is
// shown. A further kind is one more profile. The bytes and time-outs come
// from link/device_commands.h, the upload texts from update/upload_texts.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/device_commands.h"
#include "update/image_file.h"
#include "update/packet_plan.h"
#include "update/upload_texts.h"

namespace veltaro {

// The device kind the operator chose (`deviceKind`): none yet, or one with
// a profile below.
enum class DeviceKind { kNone = 0, kEsc = 1, kBox = 2 };

// Everything an upload of one device kind may tell the operator, and the
// status line's guidance for the kind.
struct UploadTexts {
  std::u16string_view connectPrompt;    // the port is open, the device not identified
  std::u16string_view selectPrompt;     // the device is identified
  std::u16string_view connectionError;  // the device is not this kind, or not identified
  std::u16string_view selectFirmware;   // no firmware entry selected
  std::u16string_view fileMissing;
  std::u16string_view readFileError;
  std::u16string_view formatError;
  std::u16string_view fileEmpty;        // an image with nothing to send
  std::u16string_view bytesNumberError; // the image's packets do not add up
  std::u16string_view transferError;    // a packet's write or echo failed
  std::u16string_view noAcknowledge;
  // One per step of the opening sequence, in its order.
  std::span<const char16_t* const> openingFailures;
  // "<progressPrefix><percent>%" while packets go out; `complete` at the end.
  std::u16string_view progressPrefix;
  std::u16string_view complete;
};

// How link supervision finds and names a device of one kind: the probe
// and its good replies, then the version bytes the identify command reads
// and where the hardware and software versions lie in them.
struct IdentificationRule {
  std::uint8_t probe;
  int probeReplyLength;
  // The good replies, probeReplyLength bytes each, one after another.
  std::span<const std::uint8_t> goodProbeReplies;
  int versionLength;
  int hardwareAt;  // four bytes from here are the hardware version
  int softwareAt;  // four bytes from here are the software version

  bool IsGoodProbeReply(std::span<const std::uint8_t> reply) const;
};

inline constexpr std::uint8_t kEscGoodProbeReplies[] = {cmd::kEscProbeReply, cmd::kEscProbeReplyAlt};
inline constexpr std::uint8_t kBoxGoodProbeReplies[] = {cmd::kBoxProbeReply0, cmd::kBoxProbeReply1};

struct DeviceProfile {
  DeviceKind kind;
  // How people and files name the kind: the command line's and JSON's word
  // ("esc"), the display name ("ESC"), the same with its article ("an ESC"),
  // what one packet of its images is called ("packets"), and the DeviceType
  // the catalogue's DeviceList gives its models.
  std::string_view word;
  std::u16string_view displayName;
  std::u16string_view withArticle;
  std::string_view packetNoun;
  int catalogueDeviceType;
  IdentificationRule identification;
  std::u16string_view imageExtension;  // ".eup" or ".xup"
  std::size_t imageFileCap;            // larger files are refused unread (as malformed)
  ImageParse (*parse)(std::string_view fileBytes);
  // ESC: the image file is opened and read again after the opening
  // sequence, and it must still hold exactly the bytes that were checked;
  // otherwise the upload ends there, before the first packet. What is sent
  // is always the checked plan. False for a device whose image is read once.
  bool readsImageTwice;
  std::span<const cmd::OpeningExchange> opening;
  std::uint8_t ack;  // the byte that acknowledges a packet
  UploadTexts texts;
};

inline constexpr DeviceProfile kEscProfile = {
    .kind = DeviceKind::kEsc,
    .word = "esc",
    .displayName = u"ESC",
    .withArticle = u"an ESC",
    .packetNoun = "packets",
    .catalogueDeviceType = 1,
    .identification = {.probe = cmd::kEscProbe,
                       .probeReplyLength = cmd::kEscProbeReplyLength,
                       .goodProbeReplies = kEscGoodProbeReplies,
                       .versionLength = cmd::kEscVersionLength,
                       .hardwareAt = 4,
                       .softwareAt = 0},
    .imageExtension = kEscImageExtension,
    .imageFileCap = kEscImageFileCap,
    .parse = &ParseEscImage,
    .readsImageTwice = true,
    .opening = cmd::kEscOpening,
    .ack = cmd::kEscAck,
    .texts = {
        .connectPrompt = upload_text::kEscConnectPrompt,
        .selectPrompt = upload_text::kEscSelectPrompt,
        .connectionError = upload_text::kEscConnectionError,
        .selectFirmware = upload_text::kEscSelectFirmware,
        .fileMissing = upload_text::kFileMissing,
        .readFileError = upload_text::kReadFileError,
        .formatError = upload_text::kFormatError,
        .fileEmpty = upload_text::kFileEmpty,
        .bytesNumberError = upload_text::kBytesNumberError,
        .transferError = upload_text::kTransferError,
        .noAcknowledge = upload_text::kNoAcknowledge,
        .openingFailures = upload_text::kEscOpeningFailures,
        .progressPrefix = upload_text::kEscProgressPrefix,
        .complete = upload_text::kEscComplete,
    },
};

inline constexpr DeviceProfile kBoxProfile = {
    .kind = DeviceKind::kBox,
    .word = "box",
    .displayName = u"Program Box",
    .withArticle = u"a Program Box",
    .packetNoun = "records",
    .catalogueDeviceType = 0,  // the catalogue stores Program Box models as type 0
    // The Program Box's groups overlap: bytes 2 and 3 belong to both.
    .identification = {.probe = cmd::kBoxProbe,
                       .probeReplyLength = cmd::kBoxProbeReplyLength,
                       .goodProbeReplies = kBoxGoodProbeReplies,
                       .versionLength = cmd::kBoxVersionLength,
                       .hardwareAt = 0,
                       .softwareAt = 2},
    .imageExtension = kBoxImageExtension,
    .imageFileCap = kBoxImageFileCap,
    .parse = &ParseBoxImage,
    .readsImageTwice = false,
    .opening = cmd::kBoxOpening,
    .ack = cmd::kBoxAck,
    .texts = {
        .connectPrompt = upload_text::kBoxConnectPrompt,
        .selectPrompt = upload_text::kBoxSelectPrompt,
        .connectionError = upload_text::kBoxConnectionError,
        .selectFirmware = upload_text::kBoxSelectFirmware,
        .fileMissing = upload_text::kFileMissing,
        .readFileError = upload_text::kReadFileError,
        .formatError = upload_text::kFormatError,
        .fileEmpty = upload_text::kFileEmpty,
        .bytesNumberError = upload_text::kBytesNumberError,
        .transferError = upload_text::kTransferError,
        .noAcknowledge = upload_text::kNoAcknowledge,
        .openingFailures = upload_text::kBoxOpeningFailures,
        .progressPrefix = upload_text::kBoxProgressPrefix,
        .complete = upload_text::kBoxComplete,
    },
};

// The version reply holds both versions, and fits the largest reply.
constexpr bool FitsVersionReply(const IdentificationRule& rule) {
  return rule.versionLength <= cmd::kEscVersionLength && rule.hardwareAt + 4 <= rule.versionLength &&
         rule.softwareAt + 4 <= rule.versionLength;
}
static_assert(FitsVersionReply(kEscProfile.identification));
static_assert(FitsVersionReply(kBoxProfile.identification));
static_assert(kEscProfile.texts.openingFailures.size() == kEscProfile.opening.size());
static_assert(kBoxProfile.texts.openingFailures.size() == kBoxProfile.opening.size());

// Every device kind's profile, in the order the window offers them.
inline constexpr const DeviceProfile* kDeviceProfiles[] = {&kEscProfile, &kBoxProfile};

// The profile of a device kind; null for kNone.
const DeviceProfile* ProfileOf(DeviceKind kind);
// The profile whose command-line word is `word` ("esc", "box"); null for none.
const DeviceProfile* ProfileOfWord(std::string_view word);
// The profile whose image extension `path` ends in; null for none.
const DeviceProfile* ProfileOfImage(std::u16string_view path);

// "<prefix><percent>%", e.g. "ESC Firmware Save \u2026. 42%".
std::u16string ProgressText(const DeviceProfile& profile, int percent);

}  // namespace veltaro
