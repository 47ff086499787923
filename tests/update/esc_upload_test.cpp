// The ESC upload against the simulated ESC on the virtual clock: the bytes
// on the wire, attempt counts and time-outs, the progress texts, every way
// it can be refused or fail, and what it leaves for link supervision.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tests/update/upload_fixture.h"
#include "tools/firmware_writer.h"
#include "update/image_file.h"

namespace veltaro {
namespace {

using test::Bytes;
using test::UploadBench;
using std::chrono::milliseconds;
using Event = test::HostEvent::Kind;

constexpr char16_t kComplete[] = u"ESC Firmware Save complete";
constexpr char16_t kProgress[] = u"ESC Firmware Save \u2026. ";
const std::vector<Bytes> kOpeningWrites = {{0xD6}, {0x39}, {0x31}};

std::u16string Progress(int percent) {
  const std::string digits = std::to_string(percent);
  return kProgress + std::u16string(digits.begin(), digits.end()) + u"%";
}

// Lines of `dataBytes` bytes each (packets of dataBytes + 6).
std::string EscLines(int count, std::size_t dataBytes) {
  std::string image;
  for (int i = 0; i < count; ++i) {
    image += test::EscLine(Bytes(dataBytes, static_cast<std::uint8_t>(i)),
                           static_cast<std::uint16_t>(i * dataBytes)) +
             "\n";
  }
  return image;
}

// Four data lines and the end line: five packets.
const std::string kFiveLines = EscLines(4, 16) + test::kEscEndLine + "\n";

class EscUpload : public ::testing::Test {
 protected:
  void SetUp() override { bench.AttachEsc(); }
  sim::EscModel& esc() { return *bench.adapter.deviceAs<sim::EscModel>(); }
  UploadBench bench;
};

// ---- The whole upload -------------------------------------------------------------------

TEST(EscUploadWire, SendsEveryLineAsOnePacketAndTheEscTakesTheNewFirmware) {
  const VersionBytes generated = {0x45, 0x3C, 0x02, 0x07};
  const std::string image = MakeEscImage(generated, 4096, 11);
  std::string withCrLf;
  for (char c : image) withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string withoutFinalBreak = image.substr(0, image.size() - 1);

  struct Row {
    const char* name;
    std::string image;  // empty: the shipped sample
    VersionBytes software;
  };
  const Row rows[] = {
      {"generated, LF", image, generated},
      {"generated, CR LF", withCrLf, generated},
      {"generated, no final line break", withoutFinalBreak, generated},
      {"shipped Tempest60A_V1_1", "", {0x45, 0x3C, 0x01, 0x01}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    std::string content = row.image;
    if (content.empty()) {
      content = bench.UseShippedImage("Tempest60A_V1_1", ".eup");
      ASSERT_FALSE(content.empty()) << "no shipped sample image (is VELTARO_BIN_DIR set?)";
    } else {
      bench.WriteImage("Image", ".eup", content);
    }

    bench.RunEsc();

    test::ExpectCompleted(bench, kComplete);
    const std::vector<Bytes> packets = test::EscPacketsOf(content);
    ASSERT_GT(packets.size(), 100u);
    const std::vector<Bytes> writes = bench.adapter.writes();
    ASSERT_EQ(writes.size(), kOpeningWrites.size() + packets.size());
    EXPECT_EQ(std::vector<Bytes>(writes.begin(), writes.begin() + 3), kOpeningWrites);
    EXPECT_EQ(bench.PacketWrites(kOpeningWrites.size()), packets);
    EXPECT_EQ(bench.adapter.device()->acceptedPackets(), packets);
    // One purge after the stop, one per opening attempt, none for packets.
    EXPECT_EQ(bench.adapter.purges(), 1 + 3);
    EXPECT_EQ(bench.host.statusTexts[bench.host.statusTexts.size() - 2], Progress(100));

    // Link supervision's next identify finds the new firmware.
    auto& esc = *bench.adapter.deviceAs<sim::EscModel>();
    EXPECT_EQ(esc.software(), row.software);
    const std::uint8_t identify = cmd::kIdentify;
    ASSERT_EQ(bench.link.Exchange({&identify, 1}, 500, bench.rx, 8, 100), ExchangeResult::kOk);
    EXPECT_EQ(Bytes(bench.rx.begin(), bench.rx.begin() + 4),
              Bytes(row.software.begin(), row.software.end()));
  }
}

// ---- Opening sequence: attempts and time-outs -------------------------------------------

TEST(EscUploadOpening, AttemptsAndTimeOutsOfEachStep) {
  struct Row {
    const char* name;
    std::uint8_t command;
    int ignored;        // times the ESC ignores the command
    bool answerFd;      // the ESC answers 0xD6 with 0xFD
    const char16_t* failure;  // null: completes
    int commandWrites;
    long waitedMs;      // from the poll stop to the first report
  };
  const Row rows[] = {
      {"start answered at the 5th attempt", 0xD6, 4, false, nullptr, 5, 400},
      {"start never answered: no 6th attempt", 0xD6, 5, false,
       u"Update Error: TX=0xd6, TX Timeover!", 5, 500},
      {"start answered with 0xFD", 0xD6, 0, true, u"Update Error: TX=0xd6, TX Timeover!", 5, 0},
      {"0x39 not answered: one attempt", 0x39, 1, false, u"Update Error: TX=0x39, TX Timeover!", 1,
       100},
      {"0x31 not answered: one attempt", 0x31, 1, false, u"Update Error: TX=0x31, TX Timeover!", 1,
       1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    bench.WriteImage("Image", ".eup", kFiveLines);
    auto& esc = *bench.adapter.deviceAs<sim::EscModel>();
    if (row.ignored > 0) esc.faults.replies.push_back(sim::IgnoreCommand(row.command, row.ignored));
    if (row.answerFd) esc.probeAnswer = cmd::kEscProbeReplyAlt;

    bench.RunEsc();

    EXPECT_EQ(bench.WritesEqualTo({row.command}), row.commandWrites);
    if (row.failure) {
      test::ExpectFailedAfterStop(bench, row.failure, MessageIcon::kNone);
      EXPECT_EQ(test::TimeFromStopTo(bench, Event::kMessage), milliseconds(row.waitedMs));
      for (const Bytes& write : bench.adapter.writes()) EXPECT_EQ(write.size(), 1u);
      EXPECT_TRUE(esc.acceptedPackets().empty());
    } else {
      EXPECT_EQ(test::TimeFromStopTo(bench, Event::kStatus), milliseconds(row.waitedMs));
      test::ExpectCompleted(bench, kComplete);
      EXPECT_EQ(esc.acceptedPackets(), test::EscPacketsOf(kFiveLines));
    }
  }
}

// ---- Acknowledges ------------------------------------------------------------------------

TEST(EscUploadAck, FailedAttemptsAreRepeatedAndThePacketCountedOnce) {
  struct Row {
    const char* name;
    sim::AckFault::Kind kind;
    std::uint8_t wrongAck;
    int failedAttempts;
    long waitedMs;  // extra time the failed attempts cost
  };
  const Row rows[] = {
      {"missing once", sim::AckFault::Kind::kMissing, 0, 1, 2000},
      {"missing three times", sim::AckFault::Kind::kMissing, 0, 3, 6000},
      {"the Program Box's 0x11 once", sim::AckFault::Kind::kWrong, 0x11, 1, 0},
      {"0x00 three times", sim::AckFault::Kind::kWrong, 0x00, 3, 0},
  };
  // 10 packets of 22 bytes and the end line: 226 bytes.
  const std::string image = EscLines(10, 16) + test::kEscEndLine + "\n";
  const std::vector<Bytes> packets = test::EscPacketsOf(image);

  UploadBench clean;
  clean.AttachEsc();
  clean.WriteImage("Image", ".eup", image);
  clean.RunEsc();
  test::ExpectCompleted(clean, kComplete);
  const milliseconds cleanTime = clean.Now();

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    bench.WriteImage("Image", ".eup", image);
    auto& esc = *bench.adapter.deviceAs<sim::EscModel>();
    esc.faults.ack = {4, row.failedAttempts, row.kind, row.wrongAck};

    bench.RunEsc();

    test::ExpectCompleted(bench, kComplete);
    EXPECT_EQ(bench.WritesEqualTo(packets[4]), row.failedAttempts + 1);
    EXPECT_EQ(esc.acceptedPackets(), packets);
    // Counted once: the same progress texts as without the fault.
    EXPECT_EQ(bench.host.statusTexts, clean.host.statusTexts);
    EXPECT_EQ(bench.Now() - cleanTime, milliseconds(row.waitedMs));
  }
}

// ---- Progress ---------------------------------------------------------------------------

TEST(EscUploadProgress, ShownWhenTheWholePercentChangesNeverZero) {
  // 47 packets of 21 bytes and one of 13: 1000 bytes. 21 x 100 / 1000 = 2.
  const std::string thousand = EscLines(47, 15) + test::EscLine(Bytes(7, 0xAB)) + "\n";
  // 142 packets of 21 bytes and one of 18: 3000 bytes, 0.7 % per packet.
  const std::string threeThousand = EscLines(142, 15) + test::EscLine(Bytes(12, 0xAB)) + "\n";
  struct Row {
    const char* name;
    std::string image;
    std::vector<int> firstPercents;
    std::size_t progressTexts;
  };
  const Row rows[] = {
      {"1000 bytes in packets of 21", thousand, {2, 4, 6, 8, 10, 12, 14, 16, 18, 21}, 48},
      {"3000 bytes in packets of 21", threeThousand, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100},
      {"a single line", std::string(test::kEscEndLine) + "\n", {100}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    bench.WriteImage("Image", ".eup", row.image);
    bench.RunEsc();
    test::ExpectCompleted(bench, kComplete);

    std::vector<std::u16string> progress = bench.host.statusTexts;
    progress.pop_back();  // the completion text
    ASSERT_EQ(progress.size(), row.progressTexts);
    for (std::size_t i = 0; i < row.firstPercents.size(); ++i) {
      EXPECT_EQ(progress[i], Progress(row.firstPercents[i])) << i;
    }
    EXPECT_EQ(progress.back(), Progress(100));
    for (const auto& text : progress) {
      EXPECT_NE(text, Progress(0));
      if (row.firstPercents[0] != 1) {
        EXPECT_NE(text, Progress(1));
      }
    }
  }
}

// ---- Every way it ends early -----------------------------------------------------------

struct FailureRow {
  const char* name;
  std::function<void(UploadBench&)> arrange;
  const char16_t* text;
  enum class Ends { kRefused, kRefusedAppCaption, kAfterStop, kAfterStopErrorIcon } ends;
  int acceptedPackets;  // what the ESC took before the end
};

void WriteFiveLines(UploadBench& bench) { bench.WriteImage("Image", ".eup", kFiveLines); }

TEST(EscUploadFailures, EveryRowWithItsTextCaptionIconAndWhatFollows) {
  using Ends = FailureRow::Ends;
  const std::string goodLines = EscLines(2, 16);
  std::vector<FailureRow> rows = {
      // Checks: the poll keeps running, the link is not touched.
      {"kind Program Box", [](UploadBench& b) { WriteFiveLines(b); b.deviceKind = 2; },
       u"ESC Connection Error!", Ends::kRefused, 0},
      {"no kind", [](UploadBench& b) { WriteFiveLines(b); b.deviceKind = 0; },
       u"ESC Connection Error!", Ends::kRefused, 0},
      {"port open, not identified", [](UploadBench& b) { WriteFiveLines(b); b.linkStage = 1; },
       u"ESC Connection Error!", Ends::kRefused, 0},
      {"port closed", [](UploadBench& b) { WriteFiveLines(b); b.linkStage = 0; },
       u"ESC Connection Error!", Ends::kRefused, 0},
      {"nothing selected", [](UploadBench& b) { WriteFiveLines(b); b.selected.reset(); },
       u"Please select a ESC firmware version!", Ends::kRefused, 0},
      {"file missing", [](UploadBench& b) { b.WriteImage("Other", ".eup", kFiveLines); },
       u"The firmware file does not exist!", Ends::kRefused, 0},
      {"only a Program Box image of that name",
       [](UploadBench& b) { b.WriteImage("Image", ".xup", "0000\n"); },
       u"The firmware file does not exist!", Ends::kRefused, 0},
      {"a folder of that name",
       [](UploadBench& b) { std::filesystem::create_directory(b.FirmwareDir() / "Image.eup"); },
       u"Read File Error!", Ends::kRefused, 0},
      {"held by a writer", [](UploadBench& b) { b.HoldForWriting(b.WriteImage("Image", ".eup", kFiveLines)); },
       u"Read File Error!", Ends::kRefused, 0},
      // Well-formed lines, but more than any ESC image holds.
      {"over the file cap",
       [](UploadBench& b) {
         const std::string line = ":" + std::string(254, '0') + "\n";
         std::string image;
         while (image.size() <= kEscImageFileCap) image += line;
         b.WriteImage("Image", ".eup", image);
       },
       u"Update Error: Update file format error!", Ends::kRefused, 0},
      {"empty file", [](UploadBench& b) { b.WriteImage("Image", ".eup", ""); },
       u"The file is empty!", Ends::kRefusedAppCaption, 0},
      {"only line breaks", [](UploadBench& b) { b.WriteImage("Image", ".eup", "\n\r\n\n"); },
       u"The file is empty!", Ends::kRefusedAppCaption, 0},
      // Malformed images are refused whole, before anything is sent.
      {"bad last line", [&](UploadBench& b) { b.WriteImage("Image", ".eup", goodLines + ":0a\n"); },
       u"Update Error: Update file format error!", Ends::kRefused, 0},
      {"empty line in the middle",
       [&](UploadBench& b) { b.WriteImage("Image", ".eup", goodLines + "\n" + goodLines); },
       u"Update Error: Update file format error!", Ends::kRefused, 0},
      {"two line breaks at the end",
       [&](UploadBench& b) { b.WriteImage("Image", ".eup", goodLines + "\n"); },
       u"Update Error: Update file format error!", Ends::kRefused, 0},
      {"odd digit count", [&](UploadBench& b) { b.WriteImage("Image", ".eup", goodLines + ":00000001F\n"); },
       u"Update Error: Update file format error!", Ends::kRefused, 0},
      {"CR CR LF line end",
       [&](UploadBench& b) { b.WriteImage("Image", ".eup", goodLines + ":00000001FF\r\r\n"); },
       u"Update Error: Update file format error!", Ends::kRefused, 0},
      {"line over 255 characters",
       [&](UploadBench& b) {
         b.WriteImage("Image", ".eup", goodLines + test::EscLine(Bytes(125, 0x11)) + "\n");
       },
       u"Update Error: Update file format error!", Ends::kRefused, 0},
      // After the poll stop: a plain box, then polling resumes.
      {"start never answered",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(0xD6));
       },
       u"Update Error: TX=0xd6, TX Timeover!", Ends::kAfterStop, 0},
      {"0x39 answered wrongly",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.adapter.device()->faults.replies.push_back(sim::ReplaceAnswer(0x39, {0x62}));
       },
       u"Update Error: TX=0x39, TX Timeover!", Ends::kAfterStop, 0},
      {"0x31 not answered",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(0x31));
       },
       u"Update Error: TX=0x31, TX Timeover!", Ends::kAfterStop, 0},
      {"image removed after the checks",
       [](UploadBench& b) {
         const auto path = b.WriteImage("Image", ".eup", kFiveLines);
         b.host.onStopPoll = [path] { std::filesystem::remove(path); };
       },
       u"Read File Error!", Ends::kAfterStopErrorIcon, 0},
      {"bad third line written after the checks",
       [&](UploadBench& b) {
         WriteFiveLines(b);
         b.host.onStopPoll = [&b, goodLines] {
           b.WriteImage("Image", ".eup", goodLines + ":ZZ\n" + test::kEscEndLine + "\n");
         };
       },
       u"Update Error: Update file format error!", Ends::kAfterStop, 2},
      {"packet echo missing",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.adapter.SetEchoFault({sim::EchoFault::Kind::kMissing, 2, 1, 2});
       },
       u"Update Error: Data transfer error!", Ends::kAfterStop, 2},
      {"adapter pulled out",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.adapter.device()->faults.unplugAfterPackets = 3;
       },
       u"Update Error: Data transfer error!", Ends::kAfterStop, 3},
      {"no acknowledge in 4 attempts",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.adapter.device()->faults.ack = {1, 4, sim::AckFault::Kind::kMissing, 0};
       },
       u"Update Error: Data transfer no ack!", Ends::kAfterStop, 1},
      {"file grew after the checks",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.host.onStopPoll = [&b] { b.WriteImage("Image", ".eup", EscLines(5, 16)); };
       },
       u"Update Error: transfer bytes number error!", Ends::kAfterStop, 5},
      {"file shrank after the checks",
       [](UploadBench& b) {
         WriteFiveLines(b);
         b.host.onStopPoll = [&b] { b.WriteImage("Image", ".eup", EscLines(1, 16)); };
       },
       u"Update Error: transfer bytes number error!", Ends::kAfterStop, 1},
  };
  // Only regular files are read: a FIFO would hang the open, a device
  // would be read without end.
  for (const test::NonRegularImage& image : test::NonRegularImages()) {
    rows.push_back({image.what, [make = image.make](UploadBench& b) { make(b.FirmwareDir() / "Image.eup"); },
                    u"Read File Error!", Ends::kRefused, 0});
  }
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    row.arrange(bench);
    bench.RunEsc();
    switch (row.ends) {
      case Ends::kRefused:
        test::ExpectRefused(bench, row.text, test::kTestTitle);
        break;
      case Ends::kRefusedAppCaption:
        test::ExpectRefused(bench, row.text, test::kTestApplicationName);
        break;
      case Ends::kAfterStop:
        test::ExpectFailedAfterStop(bench, row.text, MessageIcon::kNone);
        break;
      case Ends::kAfterStopErrorIcon:
        test::ExpectFailedAfterStop(bench, row.text, MessageIcon::kError);
        break;
    }
    EXPECT_EQ(bench.adapter.device()->packetsAccepted(), row.acceptedPackets);
  }
}

TEST_F(EscUpload, NoAcknowledgeSendsThePacketFourTimesAndNoMore) {
  bench.WriteImage("Image", ".eup", kFiveLines);
  esc().faults.ack = {1, 100, sim::AckFault::Kind::kMissing, 0};
  bench.RunEsc();
  test::ExpectFailedAfterStop(bench, u"Update Error: Data transfer no ack!", MessageIcon::kNone);
  const std::vector<Bytes> packets = test::EscPacketsOf(kFiveLines);
  EXPECT_EQ(bench.WritesEqualTo(packets[1]), 4);
  EXPECT_EQ(bench.PacketWrites(3).size(), 1u + 4u);
  EXPECT_EQ(test::TimeFromStopTo(bench, Event::kMessage), milliseconds(4 * 2000));
  // The first packet's progress text (22 of 94 bytes) stays; a failure
  // changes no status text.
  EXPECT_EQ(bench.host.statusTexts, std::vector<std::u16string>{Progress(23)});
}

TEST_F(EscUpload, SecondOpeningAfterTheOpeningSequence) {
  const auto path = bench.WriteImage("Image", ".eup", kFiveLines);
  bench.host.onStopPoll = [&] { std::filesystem::remove(path); };
  bench.RunEsc();
  test::ExpectFailedAfterStop(bench, u"Read File Error!", MessageIcon::kError);
  // The whole opening sequence ran before the image was opened again.
  EXPECT_EQ(bench.adapter.writes(), kOpeningWrites);
}

// A write that fails (the adapter is gone) ends the upload at once, without
// a further attempt. On an echo-less line the pull-out shows at the write.
TEST(EscUploadLink, AFailedWriteIsALinkErrorAtOnce) {
  UploadBench bench(test::Line::kEchoLess);
  bench.AttachEsc();
  bench.link.noEcho = 1;
  bench.WriteImage("Image", ".eup", kFiveLines);
  bench.adapter.device()->faults.unplugAfterPackets = 2;
  bench.RunEsc();
  test::ExpectFailedAfterStop(bench, u"Update Error: Data transfer error!", MessageIcon::kNone);
  EXPECT_EQ(test::TimeFromStopTo(bench, Event::kMessage), milliseconds(0));
  EXPECT_EQ(bench.PacketWrites(3).size(), 2u);
}

TEST(EscUploadChecks, MadeInOrder) {
  const test::CheckRow rows[] = {
      {2, false, nullptr, u"ESC Connection Error!"},
      {1, false, nullptr, u"Please select a ESC firmware version!"},
      {1, true, nullptr, u"The firmware file does not exist!"},
      {1, true, "\n\n", u"The file is empty!"},
      {1, true, ":00\n:0\n", u"Update Error: Update file format error!"},
  };
  test::ExpectChecksInOrder(/*esc=*/true, rows);
}

// ---- The echo -------------------------------------------------------------------------

TEST(EscUploadEcho, NoEchoReadsNoEchoAnywhere) {
  struct Row {
    const char* name;
    test::Line line;
    int noEcho;
    bool completes;
  };
  const Row rows[] = {
      {"echo-less line, noEcho set", test::Line::kEchoLess, 1, true},
      {"echoing line, noEcho clear", test::Line::kEchoing, 0, true},
      // Waiting for an echo that never comes fails the first step.
      {"echo-less line, noEcho clear", test::Line::kEchoLess, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench(row.line);
    bench.AttachEsc();
    bench.link.noEcho = row.noEcho;
    bench.WriteImage("Image", ".eup", kFiveLines);
    bench.RunEsc();
    if (row.completes) {
      test::ExpectCompleted(bench, kComplete);
      EXPECT_EQ(bench.adapter.device()->acceptedPackets(), test::EscPacketsOf(kFiveLines));
    } else {
      test::ExpectFailedAfterStop(bench, u"Update Error: TX=0xd6, TX Timeover!", MessageIcon::kNone);
      // Each attempt takes the answer for the echo and then waits the step's
      // 100 ms for a reply that never comes.
      EXPECT_EQ(test::TimeFromStopTo(bench, Event::kMessage), milliseconds(5 * 100));
    }
  }
}

// A corrupted echo must not change what a further attempt sends: the echo
// is read into a buffer of its own.
TEST_F(EscUpload, RetryAfterACorruptedEchoSendsTheOriginalPacket) {
  bench.WriteImage("Image", ".eup", kFiveLines);
  const std::vector<Bytes> packets = test::EscPacketsOf(kFiveLines);
  // Packet 2's first write comes back with its first byte inverted, and its
  // acknowledge is missing, so it is sent a second time.
  bench.adapter.SetEchoFault({sim::EchoFault::Kind::kCorrupted, 2, 1, 2});
  esc().faults.ack = {2, 1, sim::AckFault::Kind::kMissing, 0};

  bench.RunEsc();

  test::ExpectCompleted(bench, kComplete);
  const std::vector<Bytes> sent = bench.PacketWrites(3);
  ASSERT_EQ(sent.size(), packets.size() + 1);
  EXPECT_EQ(sent[2], packets[2]);
  EXPECT_EQ(sent[3], packets[2]);  // the retry: the original bytes again
  EXPECT_EQ(esc().acceptedPackets(), packets);
}

// ---- File names --------------------------------------------------------------------------

TEST(EscUploadFileNames, OnlyPlainNamesInsideTheFirmwareFolder) {
  // Each name would reach an existing, valid image if taken as a path.
  const std::u16string names[] = {u"../Outside", u"sub/Inner", u"sub\\Inner", u".", u"..", u""};
  for (const auto& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    UploadBench bench;
    bench.AttachEsc();
    std::ofstream(bench.dir.path() / "Outside.eup") << kFiveLines;
    std::filesystem::create_directories(bench.FirmwareDir() / "sub");
    std::ofstream(bench.FirmwareDir() / "sub" / "Inner.eup") << kFiveLines;
    bench.WriteImage("sub\\Inner", ".eup", kFiveLines);
    bench.WriteImage(".", ".eup", kFiveLines);   // "..eup"
    bench.WriteImage("..", ".eup", kFiveLines);  // "...eup"
    bench.WriteImage("", ".eup", kFiveLines);    // ".eup"
    bench.selected = name;
    bench.RunEsc();
    test::ExpectRefused(bench, u"The firmware file does not exist!", test::kTestTitle);
  }
}

}  // namespace
}  // namespace veltaro
