/*
 * Builds the two values that the parameterised upload tests run over, one for the ESC and one for
 * the Program Box. Each maker generates its images first, then fills tables of rows with the input
 * and the result the tests compare. Rows that need a live device hold small functions: the fault
 * rows change the simulated device or the adapter's echo before a run, and identifiedSoftware
 * talks over the bench's link after it. Both use the bench they are handed, so it must be attached
 * first. The image helpers stack up from single lines or records to whole hex texts.
 */
#include "tests/update/upload_kinds.h"

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tools/firmware_writer.h"
#include "update/firmware_image.h"

namespace veltaro::test {
namespace {

// Reads the bench's shared receive buffer, so it must follow the exchange whose reply it wants,
// before another one reuses the buffer. `from` is the offset of the first of four bytes: 0 for the
// ESC, 2 for the Box.
sim::VersionBytes SoftwareIn(const UploadBench& bench, int from) {
  sim::VersionBytes software{};
  for (int i = 0; i < 4; ++i) software[static_cast<std::size_t>(i)] = bench.rx[static_cast<std::size_t>(from + i)];
  return software;
}

// Identifies the device as link supervision does: the probe, then right
// after its good reply the identify command.
sim::VersionBytes Identify(UploadBench& bench, std::uint8_t probe, int probeReplyLength, int length,
                           int softwareAt) {
  // The lengths come in as int and are narrowed to one byte here, so a reply length above 255
  // would be cut.
  if (bench.link.Exchange({&probe, 1}, cmd::kCommandEchoTimeoutMs, bench.rx,
                          static_cast<std::uint8_t>(probeReplyLength),
                          cmd::kProbeReplyTimeoutMs) != ExchangeResult::kOk) {
    // ADD_FAILURE records the failure without leaving the function, which an ASSERT could not do
    // here because the function returns a value. The zeros returned match no row's software, so
    // the caller's comparison fails as well.
    ADD_FAILURE() << "the device did not answer the probe";
    return {};
  }
  const std::uint8_t identify = cmd::kIdentify;
  // This reply goes into the same buffer as the probe's, which is no longer needed: of the probe
  // only the result of the exchange counts.
  if (bench.link.Exchange({&identify, 1}, cmd::kCommandEchoTimeoutMs, bench.rx,
                          static_cast<std::uint8_t>(length), cmd::kIdentifyReplyTimeoutMs) !=
      ExchangeResult::kOk) {
    ADD_FAILURE() << "the device did not identify";
    return {};
  }
  return SoftwareIn(bench, softwareAt);
}

// Expects LF line ends only: a CR LF already in the text would become CR CR LF. Two lines of 10
// characters, each with its LF, grow from 22 to 24 characters.
std::string WithCrLf(const std::string& image) {
  std::string text;
  for (char c : image) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

}  // namespace

// Line i carries its own number as fill and i * dataBytes as address, so the packets differ and a
// test can count the writes of a single one. EscLines(4, 16) gives the addresses 0x0000, 0x0010,
// 0x0020 and 0x0030. The address wraps past 0xFFFF, and the end line is left to the caller.
std::string EscLines(int count, std::size_t dataBytes) {
  std::string image;
  for (int i = 0; i < count; ++i) {
    image += EscLine(Bytes(dataBytes, static_cast<std::uint8_t>(i)),
                     static_cast<std::uint16_t>(static_cast<std::size_t>(i) * dataBytes)) +
             "\n";
  }
  return image;
}

// The length is big-endian and counts the data only, not itself: 40 data bytes give 0x00 0x28 and
// a record of 42 bytes, 300 give 0x01 0x2C. Sizes above 65535 do not fit the two bytes.
Bytes BoxRecord(std::size_t dataBytes, std::uint8_t fill) {
  Bytes record = {static_cast<std::uint8_t>(dataBytes >> 8), static_cast<std::uint8_t>(dataBytes & 0xFF)};
  record.insert(record.end(), dataBytes, fill);
  return record;
}

std::string FiveBoxRecords() {
  Bytes image;
  for (int i = 0; i < 5; ++i) {
    // The fills run from 1 to 5, so no two records are equal and a repeated write can be told from
    // its neighbours.
    const Bytes record = BoxRecord(40, static_cast<std::uint8_t>(i + 1));
    image.insert(image.end(), record.begin(), record.end());
  }
  // The 5 * 42 = 210 bytes become 420 hex digits on a single line.
  return HexText(image) + "\n";
}

// Each UTF-16 unit becomes one char, which is right only for ASCII; other characters would not
// come out as UTF-8.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

Kind EscKind() {
  const sim::VersionBytes generated = {0x45, 0x3C, 0x02, 0x07};
  // The three generated wire rows send this one image with different line ends and expect the same
  // software. One of them drops the last character, so the image must end in a line break.
  const std::string image = MakeEscImage(generated, 4096, 11);
  // Four data lines and the end line: five packets.
  const std::string five = EscLines(4, 16) + kEscEndLine + "\n";
  using Ack = sim::AckFault::Kind;
  // Designated initialisers must keep the order of the struct's fields. Packet numbers count from
  // 0, so ackPacket 4 is the fifth packet, while unplugAfter is a count. The waits follow from the
  // time-outs: four ignored starts cost 400 ms, 100 ms each, and three missing acknowledges 3 *
  // 2000 = 6000 ms. A wrong acknowledge costs nothing, as it arrives at once.
  Kind kind{
      .name = "Esc",
      .profile = &kEscProfile,
      .openingWrites = {{0xD6}, {0x39}, {0x31}},
      .fivePackets = five,
      // 10 packets of 22 bytes and the end line: 226 bytes.
      .ackImage = EscLines(10, 16) + kEscEndLine + "\n",
      .ackPacket = 4,
      .noAckPacket = 1,
      .unplugAfter = 2,
      .corruptedEchoPacket = 2,
      .packetsOf = &EscPacketsOf,
      .overTheCap =
          [] {
            // One line is the colon, 254 zeros and the line break, 256 characters. Whole lines are
            // added while the size is at or below the cap, so the result is 1 to 256 characters
            // over it and never ends in a partial line.
            const std::string line = ":" + std::string(254, '0') + "\n";
            std::string content;
            while (content.size() <= kEscImageFileCap) content += line;
            return content;
          },
      .identifiedSoftware =
          [](UploadBench& bench) {
            return Identify(bench, cmd::kEscProbe, cmd::kEscProbeReplyLength, cmd::kEscVersionLength, 0);
          },
      .wire =
          {
              {"generated, LF", image, nullptr, generated},
              {"generated, CR LF", WithCrLf(image), nullptr, generated},
              {"generated, no final line break", image.substr(0, image.size() - 1), nullptr, generated},
              {"shipped Tempest60A_V1_1", "", "Tempest60A_V1_1", {0x45, 0x3C, 0x01, 0x01}},
          },
      .opening =
          {
              {"start answered at the 5th attempt", 0xD6, 4, false, -1, nullptr,
               {{0xD6, 5}, {0x39, 1}, {0x31, 1}}, 400},
              {"start never answered: no 6th attempt", 0xD6, 5, false, 0,
               u"Update Error: TX=0xd6, TX Timeover!", {{0xD6, 5}, {0x39, 0}}, 500},
              {"start answered with 0xFD", 0xD6, 0, true, 0, u"Update Error: TX=0xd6, TX Timeover!",
               {{0xD6, 5}, {0x39, 0}}, 0},
              {"0x39 not answered: one attempt", 0x39, 1, false, 1,
               u"Update Error: TX=0x39, TX Timeover!", {{0xD6, 1}, {0x39, 1}, {0x31, 0}}, 100},
              {"0x31 not answered: one attempt", 0x31, 1, false, 2,
               u"Update Error: TX=0x31, TX Timeover!", {{0xD6, 1}, {0x39, 1}, {0x31, 1}}, 1000},
          },
      .ack =
          {
              {"missing once", Ack::kMissing, 0, 1, 2000},
              {"missing three times", Ack::kMissing, 0, 3, 6000},
              {"the Program Box's 0x11 once", Ack::kWrong, 0x11, 1, 0},
              {"0x00 three times", Ack::kWrong, 0x00, 3, 0},
          },
      .faults =
          {
              {"start never answered",
               [](UploadBench& b) { b.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(0xD6)); },
               UploadFault::kOpeningStep, 0, u"Update Error: TX=0xd6, TX Timeover!", 0},
              {"0x39 answered wrongly",
               [](UploadBench& b) {
                 // The command is answered, but with another value. The row expects the same step
                 // and text as for silence; step 1 is the second entry of openingWrites.
                 b.adapter.device()->faults.replies.push_back(sim::ReplaceAnswer(0x39, {0x62}));
               },
               UploadFault::kOpeningStep, 1, u"Update Error: TX=0x39, TX Timeover!", 0},
              {"0x31 not answered",
               [](UploadBench& b) { b.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(0x31)); },
               UploadFault::kOpeningStep, 2, u"Update Error: TX=0x31, TX Timeover!", 0},
              {"packet echo missing",
               [](UploadBench& b) { b.adapter.SetEchoFault({sim::EchoFault::Kind::kMissing, 2, 1, 2}); },
               UploadFault::kLinkError, 2, u"Update Error: Data transfer error!", 2},
              {"adapter pulled out",
               [](UploadBench& b) { b.adapter.device()->faults.unplugAfterPackets = 3; },
               // Pulled out as the ESC takes its third packet: that packet's
               // acknowledge never comes.
               UploadFault::kLinkError, 2, u"Update Error: Data transfer error!", 3},
              {"no acknowledge in 4 attempts",
               [](UploadBench& b) { b.adapter.device()->faults.ack = {1, 4, Ack::kMissing, 0}; },
               UploadFault::kNoAcknowledge, 1, u"Update Error: Data transfer no ack!", 1},
          },
  };
  // The rows own their strings and the functions capture nothing, so the value refers to no local
  // of this function and can be copied freely by the test framework.
  return kind;
}

Kind BoxKind() {
  const sim::VersionBytes generated = {0x01, 0x00, 0x07, 0x09};
  const std::string image = MakeBoxImage(generated, 8000, 5);
  using Ack = sim::AckFault::Kind;
  // Both opening steps have three attempts of 1000 ms, so two ignored commands cost 2000 ms and
  // three end the upload after 3000 ms. With noAckPacket 0 nothing is reported before the failure.
  // The oversized text has two digits for each byte of capacity plus CR LF LF, one character more
  // than a full image ending in CR LF. In the pull-out row the device has taken two records, yet
  // the failing one is number 1, because its acknowledge is lost.
  Kind kind{
      .name = "Box",
      .profile = &kBoxProfile,
      .openingWrites = {{0xD6}, {0xD7}},
      .fivePackets = FiveBoxRecords(),
      .ackImage = FiveBoxRecords(),
      .ackPacket = 2,
      .noAckPacket = 0,
      .unplugAfter = 3,
      .corruptedEchoPacket = 1,
      .packetsOf = &BoxRecordsOf,
      // Past the largest image and its line break.
      .overTheCap = [] { return std::string(2 * kBoxImageCapacity, '0') + "\r\n\n"; },
      .identifiedSoftware =
          [](UploadBench& bench) {
            // The probe of link supervision ends the Box's receive mode, so
            // the Box takes on what it received.
            return Identify(bench, cmd::kBoxProbe, cmd::kBoxProbeReplyLength, cmd::kBoxVersionLength, 2);
          },
      .wire =
          {
              {"generated, LF", image, nullptr, generated},
              {"generated, CR LF", image.substr(0, image.size() - 1) + "\r\n", nullptr, generated},
              {"generated, no line break", image.substr(0, image.size() - 1), nullptr, generated},
              {"shipped ProgramBox_V2_4", "", "ProgramBox_V2_4", {0x01, 0x00, 0x02, 0x04}},
          },
      .opening =
          {
              {"start answered at the 3rd attempt", 0xD6, 2, false, -1, nullptr, {{0xD6, 3}, {0xD7, 1}}, 2000},
              {"start never answered: no 4th attempt", 0xD6, 3, false, 0,
               u"Update Error: TX=0xd6, TX Timeover!", {{0xD6, 3}, {0xD7, 0}}, 3000},
              {"0xD7 answered at the 3rd attempt", 0xD7, 2, false, -1, nullptr, {{0xD6, 1}, {0xD7, 3}}, 2000},
              {"0xD7 never answered: only 0xD7 repeated", 0xD7, 3, false, 1,
               u"Update Error: TX=0xd7, TX Timeover!", {{0xD6, 1}, {0xD7, 3}}, 3000},
          },
      .ack =
          {
              {"missing once", Ack::kMissing, 0, 1, 2000},
              {"the ESC's 0x01 once", Ack::kWrong, 0x01, 1, 0},
              {"the ESC's 0x01 three times", Ack::kWrong, 0x01, 3, 0},
          },
      .faults =
          {
              {"start never answered",
               [](UploadBench& b) { b.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(0xD6)); },
               UploadFault::kOpeningStep, 0, u"Update Error: TX=0xd6, TX Timeover!", 0},
              {"0xD7 answered wrongly",
               [](UploadBench& b) {
                 b.adapter.device()->faults.replies.push_back(sim::ReplaceAnswer(0xD7, {0xD9}));
               },
               UploadFault::kOpeningStep, 1, u"Update Error: TX=0xd7, TX Timeover!", 0},
              {"record echo missing",
               [](UploadBench& b) { b.adapter.SetEchoFault({sim::EchoFault::Kind::kMissing, 3, 1, 2}); },
               UploadFault::kLinkError, 3, u"Update Error: Data transfer error!", 3},
              {"adapter pulled out",
               // Pulled out as the Box takes its second record.
               [](UploadBench& b) { b.adapter.device()->faults.unplugAfterPackets = 2; },
               UploadFault::kLinkError, 1, u"Update Error: Data transfer error!", 2},
              {"the ESC's acknowledge 4 times",
               [](UploadBench& b) { b.adapter.device()->faults.ack = {1, 4, Ack::kWrong, 0x01}; },
               UploadFault::kNoAcknowledge, 1, u"Update Error: Data transfer no ack!", 1},
          },
  };
  return kind;
}

}  // namespace veltaro::test
