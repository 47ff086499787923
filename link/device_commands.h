// The device command set: every byte the PC sends to the ESC or the Program
// Box, every answer it relies on, and the time-outs and attempt counts that go
// with them. Nothing else in the code base spells these values out.
#pragma once

#include <cstdint>

namespace veltaro::cmd {

// ---- The line -------------------------------------------------------------
inline constexpr int kBaudRate = 19200;
inline constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// The echo of a single command byte comes back within this time everywhere.
inline constexpr int kCommandEchoTimeoutMs = 500;

// ---- The CP210x USB-to-UART adapter --------------------------------------
inline constexpr std::uint16_t kAdapterVendorId = 0x10C4;
inline constexpr std::uint16_t kAdapterProductId = 0xEA60;

// ---- Link supervision: probe and identify --------------------------------
inline constexpr std::uint8_t kEscProbe = 0xD6;
inline constexpr int kEscProbeReplyLength = 1;
inline constexpr std::uint8_t kEscProbeReply = 0xD7;
inline constexpr std::uint8_t kEscProbeReplyAlt = 0xFD;

inline constexpr std::uint8_t kBoxProbe = 0xD4;
inline constexpr int kBoxProbeReplyLength = 2;
inline constexpr std::uint8_t kBoxProbeReply0 = 0xD6;
inline constexpr std::uint8_t kBoxProbeReply1 = 0x41;  // 'A'

inline constexpr int kProbeReplyTimeoutMs = 50;

inline constexpr std::uint8_t kIdentify = 0xD7;
inline constexpr int kEscVersionLength = 8;  // software 0..3, hardware 4..7
inline constexpr int kBoxVersionLength = 7;  // hardware 0..3, software 2..5, 6 unused
inline constexpr int kIdentifyReplyTimeoutMs = 100;
// Right before an upload the device is asked for its version bytes once
// more; a device that gives none in this many tries is not written to.
inline constexpr int kRecheckAttempts = 3;

// ---- Uploads: the opening sequences --------------------------------------
struct OpeningExchange {
  std::uint8_t command;
  std::uint8_t reply;
  int replyTimeoutMs;
  int attempts;
};

inline constexpr OpeningExchange kEscOpening[] = {
    {0xD6, 0xD7, 100, 5},   // upload start
    {0x39, 0x61, 100, 1},   // '9' -> 'a'
    {0x31, 0x01, 1000, 1},  // '1' -> 0x01
};

inline constexpr OpeningExchange kBoxOpening[] = {
    {0xD6, 0xD7, 1000, 3},  // upload start
    {0xD7, 0xD8, 1000, 3},
};

// ---- Uploads: acknowledged packets ---------------------------------------
inline constexpr std::uint8_t kEscPacketStart = 0x3A;  // ':'
inline constexpr int kEscMaxPacketLength = 128;        // 0x3A and up to 127 bytes
inline constexpr std::uint8_t kEscAck = 0x01;

inline constexpr int kBoxMaxRecordLength = 255;  // 2 length bytes and up to 253 data bytes
inline constexpr std::uint8_t kBoxAck = 0x11;

inline constexpr int kPacketEchoTimeoutMs = 2000;
inline constexpr int kPacketAckTimeoutMs = 2000;
inline constexpr int kPacketAttempts = 4;

inline constexpr int kUploadCompletePauseMs = 2000;

}  // namespace veltaro::cmd
