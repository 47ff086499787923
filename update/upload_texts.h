// What the two uploads tell the operator, and the status line's guidance
// for each kind: message box texts and status line texts, in one place.
#pragma once

namespace veltaro::upload_text {

// ---- Refusals and failures of either upload ----------------------------------
inline constexpr char16_t kFileMissing[] = u"The firmware file does not exist!";
inline constexpr char16_t kReadFileError[] = u"Read File Error!";
inline constexpr char16_t kFormatError[] = u"Update Error: Update file format error!";
inline constexpr char16_t kTransferError[] = u"Update Error: Data transfer error!";
inline constexpr char16_t kNoAcknowledge[] = u"Update Error: Data transfer no ack!";
inline constexpr char16_t kBytesNumberError[] = u"Update Error: transfer bytes number error!";
// An image with nothing to send; its box carries the program's name.
inline constexpr char16_t kFileEmpty[] = u"The file is empty!";

// ---- ESC upload -----------------------------------------------------------------
inline constexpr char16_t kEscConnectPrompt[] = u"Please Connect to Program Box + ESC";
inline constexpr char16_t kEscSelectPrompt[] = u"Please Select ESC Firmware";
inline constexpr char16_t kEscConnectionError[] = u"ESC Connection Error!";
inline constexpr char16_t kEscSelectFirmware[] = u"Please select a ESC firmware version!";
// One per step of the ESC opening sequence, in its order.
inline constexpr const char16_t* kEscOpeningFailures[] = {
    u"Update Error: TX=0xd6, TX Timeover!",
    u"Update Error: TX=0x39, TX Timeover!",
    u"Update Error: TX=0x31, TX Timeover!",
};
// The ellipsis is U+2026, followed by a full stop and a blank.
inline constexpr char16_t kEscProgressPrefix[] = u"ESC Firmware Save \u2026. ";
inline constexpr char16_t kEscComplete[] = u"ESC Firmware Save complete";

// ---- Program Box upload -----------------------------------------------------------
inline constexpr char16_t kBoxConnectPrompt[] = u"Please Connect to Program Box";
inline constexpr char16_t kBoxSelectPrompt[] = u"Please Select Program Box Firmware";
inline constexpr char16_t kBoxConnectionError[] = u"Program Box Connection Error!";
inline constexpr char16_t kBoxSelectFirmware[] = u"Please select a Program Box firmware version!";
// One per step of the Program Box opening sequence, in its order.
inline constexpr const char16_t* kBoxOpeningFailures[] = {
    u"Update Error: TX=0xd6, TX Timeover!",
    u"Update Error: TX=0xd7, TX Timeover!",
};
inline constexpr char16_t kBoxProgressPrefix[] = u"Program Box Firmware Save \u2026. ";
inline constexpr char16_t kBoxComplete[] = u"Program Box Firmware Save complete";

}  // namespace veltaro::upload_text
