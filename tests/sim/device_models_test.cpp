// The simulated ESC and Program Box: answers to every command, the opening
// sequences, packet framing, the firmware tag, and the fault knobs.
#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "sim/sample_devices.h"

namespace veltaro::sim {
namespace {

// Feeds the bytes singly through Receive and joins what comes back into one reply, so an empty
// result means the device stayed silent for the whole input. The device keeps its state between
// calls, which lets a test split a conversation over several of them.
Bytes Feed(Device& device, const Bytes& bytes) {
  Bytes reply;
  for (std::uint8_t b : bytes) device.Receive(b, reply);
  return reply;
}

// An Intel-HEX data record as an ESC packet: ':' LL AAAA 00 data CC.
Bytes HexPacket(const Bytes& data, std::uint16_t address = 0, std::uint8_t type = 0) {
  Bytes packet = {0x3A, static_cast<std::uint8_t>(data.size()),
                  static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                  type};
  packet.insert(packet.end(), data.begin(), data.end());
  // The sum leaves out the ':' at index 0 and wraps at 256; its negative makes everything after
  // the ':' add up to zero. For data 1, 2, 3, 4 at address 0 the sum is 4 + 10 = 14, so the last
  // byte is 0xF2.
  std::uint8_t sum = 0;
  for (std::size_t i = 1; i < packet.size(); ++i) sum += packet[i];
  packet.push_back(static_cast<std::uint8_t>(-sum));
  return packet;
}

// A Program Box packet: the length in two bytes, high byte first, then the data, with no checksum.
// {9, 8, 7} becomes 00 03 09 08 07, and empty data becomes 00 00.
Bytes Record(const Bytes& data) {
  Bytes record = {static_cast<std::uint8_t>(data.size() >> 8),
                  static_cast<std::uint8_t>(data.size())};
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

// Joins expected answers in the order they are sent; `a` is a copy, so the operands stay as they
// were.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The version must follow the tag directly: the tests below expect these bytes as the device's
// software once the upload has ended.
Bytes TagData(const VersionBytes& version) {
  Bytes data(kFirmwareTag.begin(), kFirmwareTag.end());
  for (std::uint8_t b : version) data.push_back(b);
  return data;
}

TEST(EscModel, AnswersProbeAndIdentify) {
  auto esc = MakeSampleEsc();
  EXPECT_EQ(Feed(*esc, {0xD6}), Bytes{0xD7});
  EXPECT_EQ(Feed(*esc, {0xD7}), (Bytes{0x45, 0x3C, 0x01, 0x00, 0x56, 0x45, 0x01, 0x3C}));
  esc->probeAnswer = cmd::kEscProbeReplyAlt;
  EXPECT_EQ(Feed(*esc, {0xD6}), Bytes{0xFD});
  EXPECT_EQ(Feed(*esc, {0xD4}), Bytes{});  // the Program Box probe means nothing here
}

// The identify command is answered only in its turn: right after a good
// probe reply. Out of turn a device says nothing, and the conversation
// starts over.
TEST(StrictTurns, TheIdentifyCommandIsAnsweredOnlyRightAfterTheProbe) {
  // Both versions come from the samples, so the rows test when a version is sent, not what its
  // bytes are.
  const Bytes escVersion = MakeSampleEsc()->VersionReply();
  const Bytes boxVersion(kSampleBoxVersion.begin(), kSampleBoxVersion.end());
  struct Row {
    const char* name;
    bool esc;
    Bytes sent;
    Bytes answer;
  };
  // An answer is all that the sent bytes bring back, joined. In the second row 0xD6 brings 0xD7,
  // the first 0xD7 brings the version, and the second 0xD7 brings nothing because the turn is used
  // up. The same byte can be a command or a reply: 0xD7 asks for the version, but is also the
  // ESC's answer to its probe.
  const Row rows[] = {
      {"ESC: a bare 0xD7", true, {0xD7}, {}},
      {"ESC: 0xD7 twice after a probe", true, {0xD6, 0xD7, 0xD7}, Bytes{0xD7} + escVersion},
      {"ESC: a byte out of turn between", true, {0xD6, 0x31, 0xD7}, {0xD7}},
      {"ESC: the Program Box's probe", true, {0xD4, 0xD7}, {}},
      {"Box: a bare 0xD7", false, {0xD7}, {}},
      {"Box: 0xD7 after its probe", false, {0xD4, 0xD7}, Bytes{0xD6, 0x41} + boxVersion},
      {"Box: 0xD7 twice after its probe", false, {0xD4, 0xD7, 0xD7}, Bytes{0xD6, 0x41} + boxVersion},
      // After the upload start, 0xD7 is the second opening step.
      {"Box: 0xD7 after the upload start", false, {0xD6, 0xD7}, {0xD7, 0xD8}},
      {"Box: the ESC's opening bytes", false, {0x39, 0x31, 0xD7}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new device for each row, so that no turn left open by one row can change the answer of the
    // next.
    std::unique_ptr<TableDevice> device;
    if (row.esc) {
      device = MakeSampleEsc();
    } else {
      device = MakeSampleBox();
    }
    EXPECT_EQ(Feed(*device, row.sent), row.answer);
  }
}

TEST(EscModel, OpeningSequenceMustComeInOrder) {
  auto esc = MakeSampleEsc();
  EXPECT_EQ(Feed(*esc, {0x39}), Bytes{});  // '9' without the start
  EXPECT_EQ(Feed(*esc, {0x31}), Bytes{});
  // A repeated probe does no harm: each 0xD6 brings its own 0xD7, and the opening bytes after it
  // bring 0x61 and 0x01.
  EXPECT_EQ(Feed(*esc, {0xD6, 0xD6, 0x39, 0x31}), (Bytes{0xD7, 0xD7, 0x61, 0x01}));
  EXPECT_TRUE(esc->receiving());
}

TEST(EscModel, TakesPacketsByTheirLengthByteAndLearnsTheNewFirmware) {
  auto esc = MakeSampleEsc();
  Feed(*esc, {0xD6, 0x39, 0x31});
  const VersionBytes next = {0x45, 0x3C, 0x01, 0x02};
  const Bytes first = HexPacket({1, 2, 3, 4});
  // Address 4, because the first packet filled addresses 0 to 3.
  const Bytes second = HexPacket(TagData(next), 0x0004);
  // The end record: type 1 and no data, which gives 3A 00 00 00 01 FF.
  const Bytes end = HexPacket({}, 0, 0x01);
  // A packet may arrive in pieces; the acknowledge follows its last byte.
  EXPECT_EQ(Feed(*esc, Bytes(first.begin(), first.begin() + 3)), Bytes{});
  EXPECT_EQ(Feed(*esc, Bytes(first.begin() + 3, first.end())), Bytes{0x01});
  EXPECT_EQ(Feed(*esc, second), Bytes{0x01});
  EXPECT_EQ(esc->software(), kSampleEscSoftware);  // not before the upload ends
  EXPECT_EQ(Feed(*esc, end), Bytes{0x01});
  EXPECT_FALSE(esc->receiving());
  EXPECT_EQ(esc->software(), next);
  // Packets are kept whole, with frame and checksum; the one that came in two pieces counts once,
  // and the end record is kept too.
  EXPECT_EQ(esc->acceptedPackets(), (std::vector<Bytes>{first, second, end}));
  EXPECT_EQ(esc->firmwareUpdates(), 1);
}

TEST(EscModel, ProbeEndsReceivingWithoutEndRecord) {
  auto esc = MakeSampleEsc();
  Feed(*esc, {0xD6, 0x39, 0x31});
  const VersionBytes next = {0x45, 0x3C, 0x02, 0x00};
  Feed(*esc, HexPacket(TagData(next)));
  // The probe does two things here: it ends the upload, which puts the tagged version in force,
  // and it still gets its normal answer.
  EXPECT_EQ(Feed(*esc, {0xD6}), Bytes{0xD7});
  EXPECT_EQ(esc->software(), next);
}

TEST(BoxModel, AnswersProbeIdentifyAndOpening) {
  auto box = MakeSampleBox();
  EXPECT_EQ(Feed(*box, {0xD4}), (Bytes{0xD6, 0x41}));
  EXPECT_EQ(Feed(*box, {0xD7}), Bytes(kSampleBoxVersion.begin(), kSampleBoxVersion.end()));
  // The same 0xD7 that brought the version on the line before now brings 0xD8, because 0xD6 came
  // ahead of it.
  EXPECT_EQ(Feed(*box, {0xD6, 0xD7}), (Bytes{0xD7, 0xD8}));
  EXPECT_TRUE(box->receiving());
}

TEST(BoxModel, TakesRecordsByLengthAndUpdatesSoftwareBytes) {
  auto box = MakeSampleBox();
  Feed(*box, {0xD6, 0xD7});
  const VersionBytes next = {0x01, 0x00, 0x03, 0x00};
  // The length alone frames a record. The empty one is acknowledged like the others and does not
  // end the upload, since the record after it is still taken; that last one is 255 bytes long, 00
  // FD and 253 data bytes.
  const Bytes records[] = {Record({9, 8, 7}), Record(TagData(next)), Record({}),
                           Record(Bytes(253, 0xAA))};
  for (const Bytes& r : records) EXPECT_EQ(Feed(*box, r), Bytes{0x11});
  EXPECT_EQ(Feed(*box, {0xD4}), (Bytes{0xD6, 0x41}));  // ends the receive mode
  EXPECT_EQ(box->software(), next);
  // The new software bytes stand at offsets 2 to 5 of the seven-byte answer.
  EXPECT_EQ(Feed(*box, {0xD7}), (Bytes{0x50, 0x42, 0x01, 0x00, 0x03, 0x00, 0x00}));
  EXPECT_EQ(box->acceptedPackets().size(), 4u);
}

TEST(DeviceFaults, ReplyFaultsCountDown) {
  struct Case {
    const char* name;
    ReplyFault fault;
    std::vector<Bytes> answers;  // to three probes in a row
  };
  // The last argument is how many times the fault strikes; without it the fault lasts through all
  // three probes. A fault set for 0xD7 leaves the answer to 0xD6 alone.
  const Case cases[] = {
      {"ignored twice", IgnoreCommand(0xD6, 2), {{}, {}, {0xD7}}},
      {"always ignored", IgnoreCommand(0xD6), {{}, {}, {}}},
      {"wrong once", ReplaceAnswer(0xD6, {0x00}, 1), {{0x00}, {0xD7}, {0xD7}}},
      {"other command", IgnoreCommand(0xD7), {{0xD7}, {0xD7}, {0xD7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto esc = MakeSampleEsc();
    esc->faults.replies = {c.fault};
    // One device takes all three probes, so the count runs down from one to the next.
    for (const Bytes& answer : c.answers) EXPECT_EQ(Feed(*esc, {0xD6}), answer);
  }
  auto esc = MakeSampleEsc();
  esc->faults.replies = {TruncateAnswer(0xD7, 7)};
  // One byte answers the probe, then seven of the eight version bytes follow.
  EXPECT_EQ(Feed(*esc, {0xD6, 0xD7}).size(), 1u + 7u);
}

TEST(DeviceFaults, IgnoredOpeningStepKeepsTheDeviceWhereItWas) {
  auto box = MakeSampleBox();
  box->faults.replies = {IgnoreCommand(0xD7, 2)};
  // 0xD6 brings 0xD7, the next two 0xD7 are swallowed, and the third brings 0xD8. A swallowed
  // command does not count as a byte out of turn, so a sender may simply repeat it.
  EXPECT_EQ(Feed(*box, {0xD6, 0xD7, 0xD7, 0xD7}), (Bytes{0xD7, 0xD8}));
}

// A device starting its new firmware hears nothing for a while.
TEST(DeviceFaults, AfterAnUploadTheDeviceStartsUpBeforeItAnswers) {
  auto box = MakeSampleBox();
  box->faults.startUpMs = 8000;
  // The model learns the time through SetTime, so each new time is set before the bytes that
  // arrive at it.
  box->SetTime(std::chrono::seconds(1));
  Feed(*box, {0xD6, 0xD7});
  EXPECT_EQ(Feed(*box, Record({1, 2, 3})), Bytes{0x11});
  box->SetTime(std::chrono::seconds(2));
  EXPECT_EQ(Feed(*box, {0xD4}), Bytes{});  // ends the upload: starting up
  box->SetTime(std::chrono::milliseconds(9999));
  EXPECT_EQ(Feed(*box, {0xD4}), Bytes{});
  // The start-up time counts from the probe that ended the upload: 2000 + 8000 = 10000 ms. One
  // millisecond earlier the device is still silent; at the limit itself it answers.
  box->SetTime(std::chrono::milliseconds(10000));
  EXPECT_EQ(Feed(*box, {0xD4}), (Bytes{0xD6, 0x41}));
}

TEST(DeviceFaults, AcknowledgeFaultHitsOnePacketForSomeAttempts) {
  for (const auto kind : {AckFault::Kind::kMissing, AckFault::Kind::kWrong}) {
    auto box = MakeSampleBox();
    // Packet index 1, counted from zero, fails for two attempts; 0x01 is the byte sent in place of
    // 0x11 when the kind is kWrong.
    box->faults.ack = {1, 2, kind, 0x01};
    Feed(*box, {0xD6, 0xD7});
    const Bytes failed = kind == AckFault::Kind::kMissing ? Bytes{} : Bytes{0x01};
    EXPECT_EQ(Feed(*box, Record({1})), Bytes{0x11});
    EXPECT_EQ(Feed(*box, Record({2})), failed);
    EXPECT_EQ(Feed(*box, Record({2})), failed);
    EXPECT_EQ(Feed(*box, Record({2})), Bytes{0x11});
    EXPECT_EQ(Feed(*box, Record({3})), Bytes{0x11});
    // The two failed attempts leave no trace: the second record was sent three times but is kept
    // once.
    EXPECT_EQ(box->acceptedPackets(), (std::vector<Bytes>{Record({1}), Record({2}), Record({3})}));
  }
}

}  // namespace
}  // namespace veltaro::sim
