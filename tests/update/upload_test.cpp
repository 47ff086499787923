// The upload engine against the simulated ESC and Program Box on the
// virtual clock, one suite over both device profiles: the bytes on the
// wire, attempt counts and time-outs, acknowledges, the echo, the progress
// reports, every way an upload is refused or fails, and what it leaves for
// link supervision. Where the two kinds differ only in values, the values
// are rows of the kind; what only one kind has lives in its own suite
// (esc_upload_test.cpp, box_upload_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tests/update/upload_fixture.h"
#include "tests/update/upload_kinds.h"
#include "update/firmware_image.h"

namespace veltaro {
namespace {

using test::Bytes;
using test::UploadBench;
using std::chrono::milliseconds;

class Upload : public ::testing::TestWithParam<test::Kind> {
 protected:
  const test::Kind& kind() const { return GetParam(); }
  const DeviceProfile& profile() const { return *kind().profile; }
  std::size_t openingWrites() const { return kind().openingWrites.size(); }
  // A bench with the kind's sample device and its five-packet image.
  void Arrange(UploadBench& bench) const {
    bench.Attach(profile());
    bench.WriteImage(kind().fivePackets);
  }
};

// ---- The whole upload -------------------------------------------------------------------

TEST_P(Upload, SendsEveryPacketAndTheDeviceTakesTheNewFirmware) {
  for (const test::WireRow& row : kind().wire) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.Attach(profile());
    std::string content = row.image;
    if (row.shipped) {
      content = bench.UseShippedImage(row.shipped, test::Narrow(profile().imageExtension));
      ASSERT_FALSE(content.empty()) << "no shipped sample image (is VELTARO_BIN_DIR set?)";
    } else {
      bench.WriteImage(content);
    }

    bench.Run();

    test::ExpectCompleted(bench);
    const std::vector<Bytes> packets = kind().packetsOf(content);
    ASSERT_GT(packets.size(), 10u);
    const std::vector<Bytes> writes = bench.adapter.writes();
    ASSERT_EQ(writes.size(), openingWrites() + packets.size());
    EXPECT_EQ(std::vector<Bytes>(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(openingWrites())),
              kind().openingWrites);
    EXPECT_EQ(bench.PacketWrites(openingWrites()), packets);
    EXPECT_EQ(bench.adapter.device()->acceptedPackets(), packets);
    EXPECT_EQ(bench.report->bytesTotal, test::Concatenate(packets).size());
    // One purge before the opening, one per opening attempt, none for packets.
    EXPECT_EQ(bench.adapter.purges(), 1 + static_cast<int>(openingWrites()));

    // Link supervision's next identification finds the new firmware.
    EXPECT_EQ(kind().identifiedSoftware(bench), row.software);
  }
}

// ---- Opening sequence: attempts and time-outs -------------------------------------------

TEST_P(Upload, OpeningStepsKeepTheirAttemptsAndTimeOuts) {
  for (const test::OpeningRow& row : kind().opening) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    Arrange(bench);
    sim::Device& device = *bench.adapter.device();
    if (row.ignored > 0) device.faults.replies.push_back(sim::IgnoreCommand(row.command, row.ignored));
    if (row.answerFd) bench.adapter.deviceAs<sim::EscModel>()->probeAnswer = cmd::kEscProbeReplyAlt;

    bench.Run();

    for (const auto& [command, count] : row.writes) {
      EXPECT_EQ(bench.WritesEqualTo({command}), count) << "command " << int(command);
    }
    if (row.failingStep >= 0) {
      test::ExpectFailed(bench, UploadFault::kOpeningStep);
      EXPECT_EQ(bench.report->openingStep, row.failingStep);
      EXPECT_EQ(ReportText(profile(), *bench.report), row.failure);
      EXPECT_EQ(bench.Duration(), milliseconds(row.waitedMs));
      for (const Bytes& write : bench.adapter.writes()) EXPECT_EQ(write.size(), 1u);
      EXPECT_TRUE(device.acceptedPackets().empty());
    } else {
      test::ExpectCompleted(bench);
      ASSERT_FALSE(bench.observer.reports.empty());
      EXPECT_EQ(bench.observer.reports.front().at - bench.startedAt, milliseconds(row.waitedMs));
      EXPECT_EQ(device.acceptedPackets(), kind().packetsOf(kind().fivePackets));
    }
  }
}

// ---- Acknowledges ------------------------------------------------------------------------

TEST_P(Upload, FailedAcknowledgesAreRepeatedAndThePacketCountedOnce) {
  const std::vector<Bytes> packets = kind().packetsOf(kind().ackImage);
  UploadBench clean;
  clean.Attach(profile());
  clean.WriteImage(kind().ackImage);
  clean.Run();
  test::ExpectCompleted(clean);

  for (const test::AckRow& row : kind().ack) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.Attach(profile());
    bench.WriteImage(kind().ackImage);
    bench.adapter.device()->faults.ack = {kind().ackPacket, row.failedAttempts, row.kind, row.wrongAck};

    bench.Run();

    test::ExpectCompleted(bench);
    EXPECT_EQ(bench.WritesEqualTo(packets[static_cast<std::size_t>(kind().ackPacket)]),
              row.failedAttempts + 1);
    EXPECT_EQ(bench.adapter.device()->acceptedPackets(), packets);
    // Counted once: the same progress as without the fault.
    ASSERT_EQ(bench.observer.reports.size(), clean.observer.reports.size());
    for (std::size_t i = 0; i < bench.observer.reports.size(); ++i) {
      EXPECT_EQ(bench.observer.reports[i].sent, clean.observer.reports[i].sent);
    }
    EXPECT_EQ(bench.Now() - clean.Now(), milliseconds(row.waitedMs));
  }
}

TEST_P(Upload, NoAcknowledgeSendsThePacketFourTimesAndNoMore) {
  UploadBench bench;
  Arrange(bench);
  const int at = kind().noAckPacket;
  bench.adapter.device()->faults.ack = {at, 100, sim::AckFault::Kind::kMissing, 0};
  bench.Run();

  test::ExpectFailed(bench, UploadFault::kNoAcknowledge);
  EXPECT_EQ(bench.report->packet, at);
  EXPECT_EQ(ReportText(profile(), *bench.report), u"Update Error: Data transfer no ack!");
  const std::vector<Bytes> packets = kind().packetsOf(kind().fivePackets);
  EXPECT_EQ(bench.WritesEqualTo(packets[static_cast<std::size_t>(at)]), 4);
  EXPECT_EQ(bench.PacketWrites(openingWrites()).size(), static_cast<std::size_t>(at) + 4);
  EXPECT_EQ(bench.Duration(), milliseconds(4 * 2000));
  // The packets before it were acknowledged and reported.
  EXPECT_EQ(bench.observer.reports.size(), static_cast<std::size_t>(at));
  EXPECT_EQ(bench.report->bytesSent, test::Concatenate({packets.begin(), packets.begin() + at}).size());
}

// ---- Every way it ends after the link was touched ---------------------------------------

TEST_P(Upload, EveryFaultWithItsPlaceAndText) {
  for (const test::FaultRow& row : kind().faults) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    Arrange(bench);
    row.arrange(bench);
    bench.Run();
    test::ExpectFailed(bench, row.fault);
    EXPECT_EQ(row.fault == UploadFault::kOpeningStep ? bench.report->openingStep : bench.report->packet,
              row.at);
    EXPECT_EQ(ReportText(profile(), *bench.report), row.text);
    EXPECT_EQ(bench.adapter.device()->packetsAccepted(), row.acceptedPackets);
  }
}

// A write that fails (the adapter is gone) ends the upload at once, without
// a further attempt. On an echo-less line the pull-out shows at the write.
TEST_P(Upload, AFailedWriteIsALinkErrorAtOnce) {
  UploadBench bench(test::Line::kEchoLess);
  Arrange(bench);
  bench.link.noEcho = true;
  bench.adapter.device()->faults.unplugAfterPackets = kind().unplugAfter;
  bench.Run();
  test::ExpectFailed(bench, UploadFault::kLinkError);
  // Pulled out as the device takes the last packet: its acknowledge never
  // comes, and the next attempt's write fails.
  EXPECT_EQ(bench.report->packet, kind().unplugAfter - 1);
  EXPECT_EQ(bench.Duration(), milliseconds(0));
  EXPECT_EQ(bench.PacketWrites(openingWrites()).size(), static_cast<std::size_t>(kind().unplugAfter));
}

// A stop request is honoured between packets: the device keeps what it
// acknowledged and waits for a new upload; no fault.
TEST_P(Upload, StopsBetweenPackets) {
  struct Row {
    int stopAfter;
    std::size_t accepted;
  };
  for (const Row row : {Row{0, 0}, Row{3, 3}}) {
    SCOPED_TRACE(row.stopAfter);
    UploadBench bench;
    Arrange(bench);
    bench.observer.stopAfter = row.stopAfter;
    if (row.stopAfter == 0) bench.observer.stop = true;
    bench.Run();
    ASSERT_TRUE(bench.report);
    EXPECT_EQ(bench.report->status, UploadStatus::kStopped);
    EXPECT_EQ(bench.report->fault, UploadFault::kNone);
    EXPECT_TRUE(ReportText(profile(), *bench.report).empty());
    EXPECT_EQ(bench.adapter.device()->acceptedPackets().size(), row.accepted);
    EXPECT_EQ(bench.observer.reports.size(), row.accepted);
    EXPECT_EQ(bench.report->bytesSent, row.accepted ? bench.observer.reports.back().sent : 0u);
    EXPECT_LT(bench.report->bytesSent, bench.report->bytesTotal);
    // The opening sequence ran whole even when stopped before the first packet.
    EXPECT_EQ(bench.PacketWrites(openingWrites()).size(), row.accepted);
  }
}

// ---- The echo -------------------------------------------------------------------------

TEST_P(Upload, NoEchoReadsNoEchoAnywhere) {
  struct Row {
    const char* name;
    test::Line line;
    bool noEcho;
    bool completes;
  };
  const Row rows[] = {
      {"echo-less line, noEcho set", test::Line::kEchoLess, true, true},
      {"echoing line, noEcho clear", test::Line::kEchoing, false, true},
      // Waiting for an echo that never comes fails the first step.
      {"echo-less line, noEcho clear", test::Line::kEchoLess, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench(row.line);
    Arrange(bench);
    bench.link.noEcho = row.noEcho;
    bench.Run();
    if (row.completes) {
      test::ExpectCompleted(bench);
      EXPECT_EQ(bench.adapter.device()->acceptedPackets(), kind().packetsOf(kind().fivePackets));
    } else {
      test::ExpectFailed(bench, UploadFault::kOpeningStep);
      EXPECT_EQ(bench.report->openingStep, 0);
      // Each attempt takes the answer for the echo and then waits the step's
      // time-out for a reply that never comes.
      const cmd::OpeningExchange& first = profile().opening[0];
      EXPECT_EQ(bench.Duration(), milliseconds(first.attempts * first.replyTimeoutMs));
    }
  }
}

// A corrupted echo must not change what a further attempt sends: the echo
// is read into a buffer of its own.
TEST_P(Upload, RetryAfterACorruptedEchoSendsTheOriginalPacket) {
  UploadBench bench;
  Arrange(bench);
  const std::vector<Bytes> packets = kind().packetsOf(kind().fivePackets);
  const int at = kind().corruptedEchoPacket;
  // The packet's first write comes back with its first byte inverted, and
  // its acknowledge is missing, so it is sent a second time.
  bench.adapter.SetEchoFault({sim::EchoFault::Kind::kCorrupted, at, 1, 2});
  bench.adapter.device()->faults.ack = {at, 1, sim::AckFault::Kind::kMissing, 0};

  bench.Run();

  test::ExpectCompleted(bench);
  const std::vector<Bytes> sent = bench.PacketWrites(openingWrites());
  ASSERT_EQ(sent.size(), packets.size() + 1);
  const auto i = static_cast<std::size_t>(at);
  EXPECT_EQ(sent[i], packets[i]);
  EXPECT_EQ(sent[i + 1], packets[i]);  // the retry: the original bytes again
  EXPECT_EQ(bench.adapter.device()->acceptedPackets(), packets);
}

// ---- Refused before the link is touched ------------------------------------------------

TEST_P(Upload, RefusedBeforeTheLinkIsTouched) {
  const std::string extension = test::Narrow(profile().imageExtension);
  const std::string otherExtension = extension == ".eup" ? ".xup" : ".eup";
  const std::string image = kind().fivePackets;
  std::vector<test::RefusalRow> rows = {
      {"file missing", [&](UploadBench& b) { b.WriteImage("Other", extension, image); },
       ImageRefusal::kFileMissing},
      {"only the other kind's image of that name",
       [&](UploadBench& b) { b.WriteImage("Image", otherExtension, image); },
       ImageRefusal::kFileMissing},
      {"a folder of that name",
       [&](UploadBench& b) { std::filesystem::create_directory(b.FirmwareDir() / ("Image" + extension)); },
       ImageRefusal::kReadError},
      {"held by a writer", [&](UploadBench& b) { b.HoldForWriting(b.WriteImage(image)); },
       ImageRefusal::kReadError},
      // Well-formed, but more than any image of the kind holds.
      {"over the file cap", [&](UploadBench& b) { b.WriteImage(kind().overTheCap()); },
       ImageRefusal::kFormatError},
  };
  // Only regular files are read: a FIFO would hang the open, a device
  // would be read without end.
  for (const test::NonRegularImage& nonRegular : test::NonRegularImages()) {
    rows.push_back({nonRegular.what,
                    [&, make = nonRegular.make](UploadBench& b) { make(b.FirmwareDir() / ("Image" + extension)); },
                    ImageRefusal::kReadError});
  }
  for (const test::RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.Attach(profile());
    row.arrange(bench);
    bench.Run();
    test::ExpectRefused(bench, row.refusal);
  }
}

TEST_P(Upload, RefusalTextsAreTheProfiles) {
  struct Row {
    ImageRefusal refusal;
    std::u16string_view text;
  };
  const Row rows[] = {
      {ImageRefusal::kFileMissing, u"The firmware file does not exist!"},
      {ImageRefusal::kReadError, u"Read File Error!"},
      {ImageRefusal::kFormatError, u"Update Error: Update file format error!"},
      {ImageRefusal::kChainError, u"Update Error: transfer bytes number error!"},
      {ImageRefusal::kFileEmpty, u"The file is empty!"},
  };
  for (const Row& row : rows) EXPECT_EQ(RefusalText(profile(), row.refusal), row.text);
}

// ---- File names --------------------------------------------------------------------------

TEST_P(Upload, OnlyPlainNamesInsideTheFirmwareFolder) {
  const std::string extension = test::Narrow(profile().imageExtension);
  const std::string image = kind().fivePackets;
  // Each name would reach an existing, valid image if taken as a path.
  const std::u16string names[] = {u"../Outside", u"sub/Inner", u"sub\\Inner", u".", u"..", u""};
  for (const auto& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    UploadBench bench;
    bench.Attach(profile());
    std::ofstream(bench.dir.path() / ("Outside" + extension)) << image;
    std::filesystem::create_directories(bench.FirmwareDir() / "sub");
    std::ofstream(bench.FirmwareDir() / "sub" / ("Inner" + extension)) << image;
    bench.WriteImage("sub\\Inner", extension, image);
    bench.WriteImage(".", extension, image);   // "..eup"
    bench.WriteImage("..", extension, image);  // "...eup"
    bench.WriteImage("", extension, image);    // ".eup"
    bench.selected = name;
    bench.Run();
    test::ExpectRefused(bench, ImageRefusal::kFileMissing);
  }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Upload, ::testing::Values(test::EscKind(), test::BoxKind()),
                         [](const ::testing::TestParamInfo<test::Kind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace veltaro
