// The Program Box upload against the simulated Program Box on the virtual
// clock: the records on the wire, attempt counts and time-outs, the
// progress texts, every way it can be refused or fail, and what it leaves
// for link supervision.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tests/update/upload_fixture.h"
#include "tools/firmware_writer.h"
#include "update/firmware_image.h"

namespace veltaro {
namespace {

using test::Bytes;
using test::UploadBench;
using std::chrono::milliseconds;
using Event = test::HostEvent::Kind;

constexpr char16_t kComplete[] = u"Program Box Firmware Save complete";
constexpr char16_t kProgress[] = u"Program Box Firmware Save \u2026. ";
const std::vector<Bytes> kOpeningWrites = {{0xD6}, {0xD7}};

std::u16string Progress(int percent) {
  const std::string digits = std::to_string(percent);
  return kProgress + std::u16string(digits.begin(), digits.end()) + u"%";
}

Bytes Record(std::size_t dataBytes, std::uint8_t fill) {
  Bytes record = {static_cast<std::uint8_t>(dataBytes >> 8),
                  static_cast<std::uint8_t>(dataBytes & 0xFF)};
  record.insert(record.end(), dataBytes, fill);
  return record;
}

// Five records of 40 data bytes: 210 bytes.
std::string FiveRecords() {
  Bytes image;
  for (int i = 0; i < 5; ++i) {
    const Bytes record = Record(40, static_cast<std::uint8_t>(i + 1));
    image.insert(image.end(), record.begin(), record.end());
  }
  return test::HexText(image) + "\n";
}
const std::string kFiveRecords = FiveRecords();

// Sends the Program Box probe as link supervision would: it ends the Box's
// receive mode, so the Box takes on what it received.
void Probe(UploadBench& bench) {
  const std::uint8_t probe = cmd::kBoxProbe;
  ASSERT_EQ(bench.link.Exchange({&probe, 1}, 500, bench.rx, 2, 50), ExchangeResult::kOk);
}

class BoxUpload : public ::testing::Test {
 protected:
  void SetUp() override { bench.AttachBox(); }
  sim::BoxModel& box() { return *bench.adapter.deviceAs<sim::BoxModel>(); }
  UploadBench bench;
};

// ---- The whole upload -------------------------------------------------------------------

TEST(BoxUploadWire, SendsEveryRecordAndTheBoxTakesTheNewFirmware) {
  const VersionBytes generated = {0x01, 0x00, 0x07, 0x09};
  const std::string image = MakeBoxImage(generated, 8000, 5);
  const std::string withCrLf = image.substr(0, image.size() - 1) + "\r\n";
  const std::string withoutBreak = image.substr(0, image.size() - 1);

  struct Row {
    const char* name;
    std::string image;  // empty: the shipped sample
    VersionBytes software;
  };
  const Row rows[] = {
      {"generated, LF", image, generated},
      {"generated, CR LF", withCrLf, generated},
      {"generated, no line break", withoutBreak, generated},
      {"shipped ProgramBox_V2_4", "", {0x01, 0x00, 0x02, 0x04}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    std::string content = row.image;
    if (content.empty()) {
      content = bench.UseShippedImage("ProgramBox_V2_4", ".xup");
      ASSERT_FALSE(content.empty()) << "no shipped sample image (is VELTARO_BIN_DIR set?)";
    } else {
      bench.WriteImage("Image", ".xup", content);
    }

    bench.RunBox();

    test::ExpectCompleted(bench, kComplete);
    const std::vector<Bytes> records = test::BoxRecordsOf(content);
    ASSERT_GT(records.size(), 10u);
    const std::vector<Bytes> writes = bench.adapter.writes();
    ASSERT_EQ(writes.size(), kOpeningWrites.size() + records.size());
    EXPECT_EQ(std::vector<Bytes>(writes.begin(), writes.begin() + 2), kOpeningWrites);
    EXPECT_EQ(bench.PacketWrites(kOpeningWrites.size()), records);
    EXPECT_EQ(bench.adapter.device()->acceptedPackets(), records);
    EXPECT_EQ(bench.adapter.purges(), 1 + 2);
    EXPECT_EQ(bench.host.statusTexts[bench.host.statusTexts.size() - 2], Progress(100));

    // The next probe of link supervision ends the Box's receive mode; the
    // identify that follows reports the new firmware.
    Probe(bench);
    auto& box = *bench.adapter.deviceAs<sim::BoxModel>();
    EXPECT_EQ(box.software(), row.software);
    const std::uint8_t identify = cmd::kIdentify;
    ASSERT_EQ(bench.link.Exchange({&identify, 1}, 500, bench.rx, 7, 100), ExchangeResult::kOk);
    EXPECT_EQ(Bytes(bench.rx.begin() + 2, bench.rx.begin() + 6),
              Bytes(row.software.begin(), row.software.end()));
  }
}

TEST(BoxUploadWire, TinyImagesStillRunTheOpeningSequence) {
  struct Row {
    const char* name;
    std::string image;
    std::vector<Bytes> records;
    std::vector<std::u16string> statusTexts;
  };
  const Row rows[] = {
      {"empty file", "", {}, {kComplete}},
      {"single character", "\n", {}, {kComplete}},
      {"one record of N = 3", "0003ABCDEF\n", {{0x00, 0x03, 0xAB, 0xCD, 0xEF}}, {Progress(100), kComplete}},
      {"one empty record", "0000", {{0x00, 0x00}}, {Progress(100), kComplete}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    bench.WriteImage("Image", ".xup", row.image);
    bench.RunBox();
    test::ExpectCompleted(bench, kComplete);
    EXPECT_EQ(bench.host.statusTexts, row.statusTexts);
    std::vector<Bytes> expectedWrites = kOpeningWrites;
    expectedWrites.insert(expectedWrites.end(), row.records.begin(), row.records.end());
    EXPECT_EQ(bench.adapter.writes(), expectedWrites);
    EXPECT_EQ(bench.adapter.device()->acceptedPackets(), row.records);
  }
}

// ---- Opening sequence: attempts and time-outs -------------------------------------------

TEST(BoxUploadOpening, ThreeAttemptsPerStepAndAStepIsNeverRepeated) {
  struct Row {
    const char* name;
    std::uint8_t command;
    int ignored;
    const char16_t* failure;  // null: completes
    int startWrites;          // 0xD6
    int secondWrites;         // 0xD7
    long waitedMs;
  };
  const Row rows[] = {
      {"start answered at the 3rd attempt", 0xD6, 2, nullptr, 3, 1, 2000},
      {"start never answered: no 4th attempt", 0xD6, 3, u"Update Error: TX=0xd6, TX Timeover!", 3,
       0, 3000},
      {"0xD7 answered at the 3rd attempt", 0xD7, 2, nullptr, 1, 3, 2000},
      {"0xD7 never answered: only 0xD7 repeated", 0xD7, 3,
       u"Update Error: TX=0xd7, TX Timeover!", 1, 3, 3000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    bench.WriteImage("Image", ".xup", kFiveRecords);
    auto& box = *bench.adapter.deviceAs<sim::BoxModel>();
    box.faults.replies.push_back(sim::IgnoreCommand(row.command, row.ignored));

    bench.RunBox();

    EXPECT_EQ(bench.WritesEqualTo({0xD6}), row.startWrites);
    EXPECT_EQ(bench.WritesEqualTo({0xD7}), row.secondWrites);
    if (row.failure) {
      test::ExpectFailedAfterStop(bench, row.failure, MessageIcon::kNone);
      EXPECT_EQ(test::TimeFromStopTo(bench, Event::kMessage), milliseconds(row.waitedMs));
      EXPECT_TRUE(box.acceptedPackets().empty());
    } else {
      test::ExpectCompleted(bench, kComplete);
      EXPECT_EQ(test::TimeFromStopTo(bench, Event::kStatus), milliseconds(row.waitedMs));
      EXPECT_EQ(box.acceptedPackets(), test::BoxRecordsOf(kFiveRecords));
    }
  }
}

// ---- Acknowledges ------------------------------------------------------------------------

TEST(BoxUploadAck, FailedAttemptsAreRepeatedAndTheRecordCountedOnce) {
  struct Row {
    const char* name;
    sim::AckFault::Kind kind;
    std::uint8_t wrongAck;
    int failedAttempts;
    long waitedMs;
  };
  const Row rows[] = {
      {"missing once", sim::AckFault::Kind::kMissing, 0, 1, 2000},
      {"the ESC's 0x01 once", sim::AckFault::Kind::kWrong, 0x01, 1, 0},
      {"the ESC's 0x01 three times", sim::AckFault::Kind::kWrong, 0x01, 3, 0},
  };
  const std::vector<Bytes> records = test::BoxRecordsOf(kFiveRecords);
  UploadBench clean;
  clean.AttachBox();
  clean.WriteImage("Image", ".xup", kFiveRecords);
  clean.RunBox();
  test::ExpectCompleted(clean, kComplete);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    bench.WriteImage("Image", ".xup", kFiveRecords);
    auto& box = *bench.adapter.deviceAs<sim::BoxModel>();
    box.faults.ack = {2, row.failedAttempts, row.kind, row.wrongAck};

    bench.RunBox();

    test::ExpectCompleted(bench, kComplete);
    EXPECT_EQ(bench.WritesEqualTo(records[2]), row.failedAttempts + 1);
    EXPECT_EQ(box.acceptedPackets(), records);
    EXPECT_EQ(bench.host.statusTexts, clean.host.statusTexts);
    EXPECT_EQ(bench.Now() - clean.Now(), milliseconds(row.waitedMs));
  }
}

TEST_F(BoxUpload, ProgressPerRecordNeverZero) {
  // Records of 2, 8, 90, 3 x 255 and 141 bytes: 1006 bytes. After the first
  // two the total is 2 and 10 bytes, both 0 %, which is never shown.
  Bytes image;
  for (std::size_t data : {0, 6, 88, 253, 253, 253, 139}) {
    const Bytes record = Record(data, 0x22);
    image.insert(image.end(), record.begin(), record.end());
  }
  ASSERT_EQ(image.size(), 1006u);
  bench.WriteImage("Image", ".xup", test::HexText(image));
  bench.RunBox();
  test::ExpectCompleted(bench, kComplete);
  // 100, 355, 610, 865 and 1006 bytes sent.
  const std::vector<std::u16string> expected = {Progress(9),  Progress(35),  Progress(60),
                                                Progress(85), Progress(100), kComplete};
  EXPECT_EQ(bench.host.statusTexts, expected);
}

// ---- Every way it ends early -----------------------------------------------------------

struct FailureRow {
  const char* name;
  std::function<void(UploadBench&)> arrange;
  const char16_t* text;
  bool afterStop;
  int acceptedPackets;
};

void WriteFive(UploadBench& bench) { bench.WriteImage("Image", ".xup", kFiveRecords); }

TEST(BoxUploadFailures, EveryRowWithItsTextCaptionIconAndWhatFollows) {
  const std::string good = FiveRecords().substr(0, 2 * 42 * 2);  // two whole records
  std::vector<FailureRow> rows = {
      // Checks: the poll keeps running, the link is not touched.
      {"kind ESC", [](UploadBench& b) { WriteFive(b); b.deviceKind = 1; },
       u"Program Box Connection Error!", false, 0},
      {"no kind", [](UploadBench& b) { WriteFive(b); b.deviceKind = 0; },
       u"Program Box Connection Error!", false, 0},
      {"port open, not identified", [](UploadBench& b) { WriteFive(b); b.linkStage = 1; },
       u"Program Box Connection Error!", false, 0},
      {"nothing selected", [](UploadBench& b) { WriteFive(b); b.selected.reset(); },
       u"Please select a Program Box firmware version!", false, 0},
      {"file missing", [](UploadBench& b) { b.WriteImage("Image", ".eup", ":00000001FF\n"); },
       u"The firmware file does not exist!", false, 0},
      {"held by a writer", [](UploadBench& b) { b.HoldForWriting(b.WriteImage("Image", ".xup", kFiveRecords)); },
       u"Read File Error!", false, 0},
      // Only regular files are read: a FIFO would hang the open, a device
      // would be read until memory runs out.
      {"a folder of that name",
       [](UploadBench& b) { std::filesystem::create_directory(b.FirmwareDir() / "Image.xup"); },
       u"Read File Error!", false, 0},
      {"a file past the largest image and its line break",
       [](UploadBench& b) { b.WriteImage("Image", ".xup", std::string(2 * kBoxImageCapacity, '0') + "\r\n\n"); },
       u"Update Error: Update file format error!", false, 0},
      {"lower-case digit", [&](UploadBench& b) { b.WriteImage("Image", ".xup", good + "0001a0\n"); },
       u"Update Error: Update file format error!", false, 0},
      {"line break between pairs",
       [&](UploadBench& b) { b.WriteImage("Image", ".xup", good + "\n" + good); },
       u"Update Error: Update file format error!", false, 0},
      {"odd digit count and a line break",
       [&](UploadBench& b) { b.WriteImage("Image", ".xup", good + "0\n"); },
       u"Update Error: Update file format error!", false, 0},
      {"over the capacity",
       [](UploadBench& b) {
         std::string image;
         for (int i = 0; i < 520; ++i) image += test::HexText(Record(253, 0x44));  // 132,600 bytes
         b.WriteImage("Image", ".xup", image);
       },
       u"Update Error: Update file format error!", false, 0},
      // The record chain must tile the image before anything is sent.
      {"last record runs past the end",
       [&](UploadBench& b) { b.WriteImage("Image", ".xup", good + "000501020304\n"); },
       u"Update Error: transfer bytes number error!", false, 0},
      {"lone byte at the end",
       [&](UploadBench& b) { b.WriteImage("Image", ".xup", good + "00\n"); },
       u"Update Error: transfer bytes number error!", false, 0},
      {"record of 256 bytes",
       [&](UploadBench& b) { b.WriteImage("Image", ".xup", good + test::HexText(Record(254, 1))); },
       u"Update Error: transfer bytes number error!", false, 0},
      // After the poll stop: a plain box, then polling resumes.
      {"start never answered",
       [](UploadBench& b) {
         WriteFive(b);
         b.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(0xD6));
       },
       u"Update Error: TX=0xd6, TX Timeover!", true, 0},
      {"0xD7 answered wrongly",
       [](UploadBench& b) {
         WriteFive(b);
         b.adapter.device()->faults.replies.push_back(sim::ReplaceAnswer(0xD7, {0xD9}));
       },
       u"Update Error: TX=0xd7, TX Timeover!", true, 0},
      {"record echo missing",
       [](UploadBench& b) {
         WriteFive(b);
         b.adapter.SetEchoFault({sim::EchoFault::Kind::kMissing, 3, 1, 2});
       },
       u"Update Error: Data transfer error!", true, 3},
      {"adapter pulled out",
       [](UploadBench& b) {
         WriteFive(b);
         b.adapter.device()->faults.unplugAfterPackets = 2;
       },
       u"Update Error: Data transfer error!", true, 2},
      {"the ESC's acknowledge 4 times",
       [](UploadBench& b) {
         WriteFive(b);
         b.adapter.device()->faults.ack = {1, 4, sim::AckFault::Kind::kWrong, 0x01};
       },
       u"Update Error: Data transfer no ack!", true, 1},
  };
  for (const test::NonRegularImage& image : test::NonRegularImages()) {
    rows.push_back({image.what, [make = image.make](UploadBench& b) { make(b.FirmwareDir() / "Image.xup"); },
                    u"Read File Error!", false, 0});
  }
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    row.arrange(bench);
    bench.RunBox();
    if (row.afterStop) {
      test::ExpectFailedAfterStop(bench, row.text, MessageIcon::kNone);
    } else {
      test::ExpectRefused(bench, row.text, test::kTestTitle);
    }
    EXPECT_EQ(bench.adapter.device()->packetsAccepted(), row.acceptedPackets);
  }
}

TEST_F(BoxUpload, NoAcknowledgeSendsTheRecordFourTimesAndNoMore) {
  bench.WriteImage("Image", ".xup", kFiveRecords);
  box().faults.ack = {0, 100, sim::AckFault::Kind::kMissing, 0};
  bench.RunBox();
  test::ExpectFailedAfterStop(bench, u"Update Error: Data transfer no ack!", MessageIcon::kNone);
  EXPECT_EQ(bench.PacketWrites(2), std::vector<Bytes>(4, test::BoxRecordsOf(kFiveRecords)[0]));
  EXPECT_EQ(test::TimeFromStopTo(bench, Event::kMessage), milliseconds(4 * 2000));
  EXPECT_TRUE(bench.host.statusTexts.empty());
}

// A write that fails (the adapter is gone) ends the upload at once, without
// a further attempt. On an echo-less line the pull-out shows at the write.
TEST(BoxUploadLink, AFailedWriteIsALinkErrorAtOnce) {
  UploadBench bench(test::Line::kEchoLess);
  bench.AttachBox();
  bench.link.noEcho = 1;
  bench.WriteImage("Image", ".xup", kFiveRecords);
  bench.adapter.device()->faults.unplugAfterPackets = 3;
  bench.RunBox();
  test::ExpectFailedAfterStop(bench, u"Update Error: Data transfer error!", MessageIcon::kNone);
  EXPECT_EQ(test::TimeFromStopTo(bench, Event::kMessage), milliseconds(0));
  EXPECT_EQ(bench.PacketWrites(2).size(), 3u);
}

TEST(BoxUploadChecks, MadeInOrder) {
  const test::CheckRow rows[] = {
      {1, false, nullptr, u"Program Box Connection Error!"},
      {2, false, nullptr, u"Please select a Program Box firmware version!"},
      {2, true, nullptr, u"The firmware file does not exist!"},
      // A unit that is no pair is found before the record chain is walked.
      {2, true, "0005AAa0", u"Update Error: Update file format error!"},
      {2, true, "0005AA", u"Update Error: transfer bytes number error!"},
  };
  test::ExpectChecksInOrder(/*esc=*/false, rows);
}

// ---- The echo -------------------------------------------------------------------------

TEST(BoxUploadEcho, NoEchoReadsNoEchoAnywhere) {
  UploadBench bench(test::Line::kEchoLess);
  bench.AttachBox();
  bench.link.noEcho = 1;
  bench.WriteImage("Image", ".xup", kFiveRecords);
  bench.RunBox();
  test::ExpectCompleted(bench, kComplete);
  EXPECT_EQ(bench.adapter.device()->acceptedPackets(), test::BoxRecordsOf(kFiveRecords));
}

// A corrupted echo must not change what a further attempt sends: the echo
// is read into a buffer of its own, not over the record in the image.
TEST_F(BoxUpload, RetryAfterACorruptedEchoSendsTheOriginalRecord) {
  bench.WriteImage("Image", ".xup", kFiveRecords);
  const std::vector<Bytes> records = test::BoxRecordsOf(kFiveRecords);
  bench.adapter.SetEchoFault({sim::EchoFault::Kind::kCorrupted, 1, 1, 2});
  box().faults.ack = {1, 1, sim::AckFault::Kind::kMissing, 0};

  bench.RunBox();

  test::ExpectCompleted(bench, kComplete);
  const std::vector<Bytes> sent = bench.PacketWrites(2);
  ASSERT_EQ(sent.size(), records.size() + 1);
  EXPECT_EQ(sent[1], records[1]);
  EXPECT_EQ(sent[2], records[1]);  // the retry: the original bytes again
  EXPECT_EQ(box().acceptedPackets(), records);
}

// ---- File names --------------------------------------------------------------------------

TEST(BoxUploadFileNames, OnlyPlainNamesInsideTheFirmwareFolder) {
  const std::u16string names[] = {u"../Outside", u"sub/Inner", u"sub\\Inner", u".", u"..", u""};
  for (const auto& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    UploadBench bench;
    bench.AttachBox();
    std::ofstream(bench.dir.path() / "Outside.xup") << kFiveRecords;
    std::filesystem::create_directories(bench.FirmwareDir() / "sub");
    std::ofstream(bench.FirmwareDir() / "sub" / "Inner.xup") << kFiveRecords;
    bench.WriteImage("sub\\Inner", ".xup", kFiveRecords);
    bench.WriteImage(".", ".xup", kFiveRecords);
    bench.WriteImage("..", ".xup", kFiveRecords);
    bench.WriteImage("", ".xup", kFiveRecords);
    bench.selected = name;
    bench.RunBox();
    test::ExpectRefused(bench, u"The firmware file does not exist!", test::kTestTitle);
  }
}

}  // namespace
}  // namespace veltaro
