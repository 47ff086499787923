// The two device kinds as the upload tests see them: the profile, the
// opening writes, a small image and its packets, how to ask the device
// what it runs, and each kind's rows for the tables that both kinds share.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/device.h"
#include "tests/update/upload_fixture.h"
#include "update/device_profile.h"
#include "update/prepare_upload.h"
#include "update/upload.h"

namespace veltaro::test {

struct WireRow {
  const char* name;
  std::string image;     // the image written into the Firmware folder
  const char* shipped;   // or the shipped sample of this name (null: `image`)
  sim::VersionBytes software;  // what the device runs afterwards
};

struct OpeningRow {
  const char* name;
  std::uint8_t command;
  int ignored;       // times the device ignores the command
  bool answerFd;     // the ESC answers 0xD6 with 0xFD
  int failingStep;   // -1: completes
  const char16_t* failure;
  std::vector<std::pair<std::uint8_t, int>> writes;  // command, times written
  long waitedMs;     // from the start to the failure, or to the first packet's report
};

struct AckRow {
  const char* name;
  sim::AckFault::Kind kind;
  std::uint8_t wrongAck;
  int failedAttempts;
  long waitedMs;  // extra time the failed attempts cost
};

struct FaultRow {
  const char* name;
  std::function<void(UploadBench&)> arrange;  // on a bench with the five-packet image
  UploadFault fault;
  int at;  // the opening step, or the packet
  const char16_t* text;
  int acceptedPackets;  // what the device took before the end
};

struct RefusalRow {
  const char* name;
  std::function<void(UploadBench&)> arrange;
  ImageRefusal refusal;
};

struct Kind {
  const char* name;
  const DeviceProfile* profile;
  std::vector<Bytes> openingWrites;  // the opening sequence without retries
  std::string fivePackets;           // a small image of five packets
  std::string ackImage;              // the image the acknowledge rows send
  int ackPacket;                     // the packet whose acknowledge fails
  int noAckPacket;                   // the packet never acknowledged
  int unplugAfter;                   // packets before the adapter is pulled out
  int corruptedEchoPacket;           // the packet whose echo comes back corrupted
  std::vector<Bytes> (*packetsOf)(const std::string& image);  // an independent decoder
  // Well-formed content larger than the profile's file cap.
  std::function<std::string()> overTheCap;
  // Asks the device on the bench for its software version bytes, as link
  // supervision's next identification would.
  std::function<sim::VersionBytes(UploadBench&)> identifiedSoftware;
  std::vector<WireRow> wire;
  std::vector<OpeningRow> opening;
  std::vector<AckRow> ack;
  std::vector<FaultRow> faults;
};

Kind EscKind();
Kind BoxKind();
// Test names and failure messages name the kind.
inline void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

// Lines of `dataBytes` bytes each (packets of dataBytes + 6), Intel-HEX records.
std::string EscLines(int count, std::size_t dataBytes);
// The record of `dataBytes` bytes of `fill`, its two length bytes first.
Bytes BoxRecord(std::size_t dataBytes, std::uint8_t fill);
// Five records of 40 data bytes: 210 bytes.
std::string FiveBoxRecords();

// An ASCII text as UTF-8, for file names and extensions.
std::string Narrow(std::u16string_view text);

}  // namespace veltaro::test
