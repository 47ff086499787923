// The command-line tool's pure parts: progress texts, trace lines, the
// offline image check.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "cli/exit_codes.h"
#include "cli/image_check.h"
#include "cli/progress_format.h"
#include "cli/trace.h"
#include "cli/update_conclusion.h"

namespace veltaro::cli {
namespace {

TEST(ProgressFormat, LineShowsBarPercentBytesRateAndTimeLeft) {
  // 16 KiB of 32 KiB in 8 s: 2 KiB/s, 8 s left.
  const ProgressState state{16384, 32768, 8000};
  const std::string line = FormatProgressLine("ttyUSB0", state, 80);
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.rfind("ttyUSB0 [", 0), 0u);
  EXPECT_NE(line.find("  50%  16.0/32.0 KiB  2.0 KiB/s  0:08 left"), std::string::npos) << line;
  const auto open = line.find('['), close = line.find(']');
  const std::string bar = line.substr(open + 1, close - open - 1);
  // Half sent means half the bar filled. The bar is measured in the line itself, so its length may
  // change with the texts around it.
  EXPECT_EQ(std::count(bar.begin(), bar.end(), '#'), static_cast<long>(bar.size() / 2));
}

TEST(ProgressFormat, EdgesOfTheLine) {
  struct Row {
    ProgressState state;
    int width;
    const char* fragment;
  };
  // Sizes and rates are rounded to a tenth of 1024 bytes: 1000 bytes show as 1.0 KiB, and 1000
  // bytes in 500 ms as 2.0 KiB/s. In the slow row 10 bytes took one second, so the 99990 left need
  // 9999 s, which is 2 h 46 min 39 s. The narrow row's fragment has 19 characters and still fits
  // in 20.
  const Row rows[] = {
      {{0, 1000, 0}, 80, "   0%  0.0/1.0 KiB  0.0 KiB/s"},   // nothing yet: no time left shown
      {{1000, 1000, 500}, 80, " 100%  1.0/1.0 KiB  2.0 KiB/s  done"},
      {{10, 100000, 1000}, 80, "2:46:39 left"},              // hours when slow
      {{500, 1000, 1000}, 20, "p [#####.....]  50%"},       // narrow: bar of 10, then cut
  };
  for (const Row& row : rows) {
    const std::string line = FormatProgressLine("p", row.state, row.width);
    EXPECT_NE(line.find(row.fragment), std::string::npos) << line;
    EXPECT_LE(line.size(), static_cast<std::size_t>(row.width));
  }
  // With a total and a time of zero, share and rate would both be 0/0, which must not show in the
  // text.
  EXPECT_EQ(FormatProgressLine("p", {0, 0, 0}, 40).find("nan"), std::string::npos);
}

TEST(ProgressFormat, PlainLinesAtMostEveryTenth) {
  int lastDecile = 0;
  int lines = 0;
  // Steps of 37 bytes are about 0.3 %, so no tenth is skipped. The last value is 333 * 37 = 12321,
  // short of 12345, so the loop ends in decile 9 and the full count is checked separately below.
  for (std::uint32_t sent = 0; sent <= 12345; sent += 37) {
    const int decile = ProgressDecile({sent, 12345, 0});
    if (decile > lastDecile) {
      lastDecile = decile;
      ++lines;
    }
  }
  EXPECT_EQ(lines, 9);  // 10 % .. 90 %; 100 % comes with the last packet
  EXPECT_EQ(ProgressDecile({12345, 12345, 0}), 10);
  EXPECT_EQ(FormatPlainProgress("ttyUSB1", {4000, 10000, 0}), "ttyUSB1 40% (4000 of 10000 bytes)");
}

// Pins the whole line, columns included: the time is rounded to three decimals and set right in
// ten places. Step indices count from 0 but are shown from 1, so index 16 reads "packet 17"; probe
// and identify carry no number, and a default step shows as "-". An incomplete step shows no bytes
// although the same packet is passed: "time-out" when the device was to send, "failed" when the PC
// was.
TEST(TraceFormat, DirectionStepTimeAndBytes) {
  const std::uint8_t packet[] = {0x3A, 0x10, 0x00, 0xFF};
  struct Row {
    LineDirection direction;
    LineStep step;
    bool complete;
    const char* expected;
  };
  const Row rows[] = {
      {LineDirection::kToDevice, {LineStepKind::kPacket, 16}, true,
       "    12.346  pts/3  PC->device  packet 17   3A 10 00 FF"},
      {LineDirection::kEcho, {LineStepKind::kOpening, 0}, true,
       "    12.346  pts/3  echo        opening 1   3A 10 00 FF"},
      {LineDirection::kFromDevice, {LineStepKind::kProbe, 0}, false,
       "    12.346  pts/3  device->PC  probe       time-out"},
      {LineDirection::kToDevice, {LineStepKind::kIdentify, 0}, false,
       "    12.346  pts/3  PC->device  identify    failed"},
      {LineDirection::kFromDevice, {}, true, "    12.346  pts/3  device->PC  -           3A 10 00 FF"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatTraceLine(12.3456, "pts/3", row.direction, row.step, packet, row.complete),
              row.expected);
  }
}

TEST(ImageCheck, FirstFaultWithItsPlace) {
  struct Row {
    DeviceKind kind;
    const char* image;
    bool ok;
    std::uint32_t bytes, packets;
    // Counted from 1; 0 where no line is named, as for box images and an empty file.
    int line;
    // Counted from 0 in decoded bytes, not characters; -1 where none is named. In 0002ABCD00G1EE
    // the G is at character 10 but belongs to byte 5.
    std::int64_t offset;
  };
  // In the first row the records hold 6 and 5 hex pairs and each counts one byte more, so 7 + 6 =
  // 13 bytes in 2 packets. A checksum brings a record's sum to 0 modulo 256: 01 + 01 = 02 needs
  // FE, so the same record ending in FF is a fault. A box record is a two-byte length and its
  // data: 0002 ABCD fills bytes 0 to 3, the next starts at byte 4, and a length of 5 there finds
  // only one byte left.
  const Row rows[] = {
      {DeviceKind::kEsc, ":0100000001FE\n:00000001FF\n", true, 13, 2, 0, -1},
      {DeviceKind::kEsc, ":0100000001FE\n:0100000001F\n", false, 0, 0, 2, -1},   // odd digit count
      {DeviceKind::kEsc, ":0100000001FE\r\n\r\n:00000001FF\r\n", false, 0, 0, 2, -1},  // empty line
      {DeviceKind::kEsc, ":01000000x1FE\n", false, 0, 0, 1, -1},
      {DeviceKind::kEsc, "", false, 0, 0, 0, -1},
      // Intel-HEX: a wrong checksum, no end-of-file record, a line after it.
      {DeviceKind::kEsc, ":0100000001FE\n:0100000001FF\n:00000001FF\n", false, 0, 0, 2, -1},
      {DeviceKind::kEsc, ":0100000001FE\n", false, 0, 0, 1, -1},
      {DeviceKind::kEsc, ":00000001FF\n:00000001FF\n", false, 0, 0, 2, -1},
      // Whatever line is damaged: the first one, or all but the end record.
      {DeviceKind::kEsc, ":0A1B\n:0100000001FE\n:00000001FF\n", false, 0, 0, 1, -1},
      {DeviceKind::kEsc, ":10000000\n", false, 0, 0, 1, -1},
      // The end-of-file record alone holds no firmware.
      {DeviceKind::kEsc, ":00000001FF\n", false, 0, 0, 1, -1},
      // Blank lines after the end-of-file record make no packet.
      {DeviceKind::kEsc, ":0100000001FE\n:00000001FF\n\n", true, 13, 2, 0, -1},
      {DeviceKind::kBox, "0002ABCD0001EE\n", true, 7, 2, 0, -1},
      {DeviceKind::kBox, "0002ABCD00G1EE", false, 0, 0, 0, 5},  // no hex pair at byte 5
      {DeviceKind::kBox, "0002ABCD0005EE", false, 0, 0, 0, 4},  // the second record runs past the end
      {DeviceKind::kBox, "0002ABCD01", false, 0, 0, 0, 4},      // a lone byte at the end
      {DeviceKind::kBox, "", false, 0, 0, 0, -1},               // nothing to send
      {DeviceKind::kBox, "\r\n", false, 0, 0, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.image);
    const ImageReport report = CheckImage(*ProfileOf(row.kind), row.image);
    EXPECT_EQ(report.ok, row.ok) << report.fault;
    EXPECT_EQ(report.ok, report.fault.empty());
    // The zero counts in the failing rows only fill the table and are not compared.
    if (row.ok) {
      EXPECT_EQ(report.bytes, row.bytes);
      EXPECT_EQ(report.packets, row.packets);
    }
    EXPECT_EQ(report.line, row.line);
    EXPECT_EQ(report.offset, row.offset);
  }
}

TEST(ImageCheck, LineTimeCountsEveryByteAndOneAcknowledgePerPacket) {
  ImageReport report;
  report.bytes = 1910;
  report.packets = 10;
  EXPECT_DOUBLE_EQ(LineSeconds(report), 1.0);  // 1920 bytes of 10 bits at 19200 baud
  // Profiles are compared by address, so the lookup has to return the shared objects themselves.
  // The suffix decides, but a bare ".eup" with nothing before it names no image.
  EXPECT_EQ(ProfileOfImage(u"a/b/Tempest.eup"), &kEscProfile);
  EXPECT_EQ(ProfileOfImage(u"Box.xup"), &kBoxProfile);
  EXPECT_EQ(ProfileOfImage(u"notes.txt"), nullptr);
  EXPECT_EQ(ProfileOfImage(u".eup"), nullptr);
}

// Every way an update can end, as the tool words it: status, exit code,
// the step of its error event, and a telling part of the message.
TEST(UpdateConclusion, EachOutcomeHasItsStatusExitCodeAndStep) {
  DeviceIdentity before;
  before.kind = DeviceKind::kEsc;
  before.deviceModel = u"Tempest 60A";
  before.firmwareName = u"V1.0";
  before.hardwareVersion = {0x56, 0x45, 0x01, 0x3C};
  before.softwareVersion = {0x45, 0x3C, 0x01, 0x00};
  FirmwareRow v12;
  v12.fileName = u"Tempest60A_V1_2";
  v12.firmwareName = u"V1.2";
  v12.deviceModel = u"Tempest 60A";
  v12.software = {0x45, 0x3C, 0x01, 0x02};
  FirmwareRow other = v12;
  other.deviceModel = u"Drift Pro 80A";

  using S = UpdateOutcome::Status;
  // Builds a plan with shared defaults, then lets `fill` change what a row is about. The null
  // passed by the up-to-date row becomes an empty std::function, hence the test before the call.
  const auto outcome = [&](S status, std::function<void(UpdateOutcome&)> fill) {
    UpdateOutcome o;
    o.status = status;
    o.prepared.plan.profile = &kEscProfile;
    o.prepared.plan.device = before;
    o.prepared.plan.fileName = v12.fileName;
    o.prepared.plan.listed = v12;
    if (fill) fill(o);
    return o;
  };
  const auto uploaded = [](UploadStatus status, UploadFault fault = UploadFault::kNone) {
    return [=](UpdateOutcome& o) {
      o.run = UpdateRun{};
      o.report = UploadReport{.status = status, .fault = fault};
    };
  };
  // Applies `uploaded` first, so that a written device also has a run and a completed report.
  // `result` and `software` are copied because the returned lambda outlives this call, while
  // `before` outlives the table and can be held by reference. The name V1.x belongs to neither
  // `before` nor `v12`, so a message showing it took it from the state after the update.
  const auto verified = [&](Verification result, VersionBytes software) {
    return [=, &before](UpdateOutcome& o) {
      uploaded(UploadStatus::kCompleted)(o);
      o.verification = VerifyResult{.result = result, .after = before};
      o.verification->after.softwareVersion = software;
      o.verification->after.firmwareName = u"V1.x";
      // True only when the software bytes are unchanged; the row that passes the old bytes expects
      // "still runs".
      o.verification->oldFirmware = software == before.softwareVersion;
    };
  };
  struct Row {
    const char* name;
    UpdateOutcome outcome;
    // The last two rows hold the same outcome and differ in this flag and what follows from it:
    // the exit code turns from kExitDeviceFailure into kExitInterrupted and the message changes,
    // while the status stays kNotVerified.
    bool stopRaised;
    ResultStatus status;
    int exitCode;
    const char* step;
    const char* message;  // a part of it
  };
  const Row rows[] = {
      {"listed for another model",
       outcome(S::kRefused,
               [&](UpdateOutcome& o) {
                 o.prepared.refusal = UpdateRefusal::kNotListedForModel;
                 // With no listed row in the plan, the other model's name can only come from
                 // `rows`.
                 o.prepared.plan.listed.reset();
                 o.prepared.rows = {other};
               }),
       false, ResultStatus::kRefused, kExitImageRefused, "image",
       "Tempest60A_V1_2 is firmware for Drift Pro 80A, not for Tempest 60A (--force"},
      {"catalogue unreadable",
       outcome(S::kRefused,
               [](UpdateOutcome& o) { o.prepared.refusal = UpdateRefusal::kCatalogueUnreadable; }),
       false, ResultStatus::kRefused, kExitCatalogue, "catalogue", "Failed to open the database!"},
      {"up to date", outcome(S::kUpToDate, nullptr), false, ResultStatus::kUpToDate, kExitDone,
       "upload", "already runs V1.2"},
      {"another device answered",
       outcome(S::kDeviceNotAsShown,
               [&](UpdateOutcome& o) {
                 o.run = UpdateRun{};
                 // This row and the next share the outcome status, and run->check separates them:
                 // a changed device counts as refused, a silent one as failed. Both exit with
                 // kExitDeviceFailure.
                 o.run->check = DeviceCheck::kChanged;
                 o.run->found = before;
                 o.run->found.deviceModel = u"Tempest 120A";
                 o.run->found.hardwareVersion[3] = 0x78;
               }),
       false, ResultStatus::kRefused, kExitDeviceFailure, "identify",
       "The device is now Tempest 120A, not Tempest 60A; nothing was written"},
      {"no device answered",
       outcome(S::kDeviceNotAsShown,
               [](UpdateOutcome& o) {
                 o.run = UpdateRun{};
                 o.run->check = DeviceCheck::kNoAnswer;
               }),
       false, ResultStatus::kFailed, kExitDeviceFailure, "identify",
       "Update Error: TX=0xd6, TX Timeover! (the device did not answer before the update; nothing "
       "was written)"},
      {"upload failed",
       outcome(S::kUploadEnded, uploaded(UploadStatus::kFailed, UploadFault::kNoAcknowledge)), false,
       ResultStatus::kFailed, kExitDeviceFailure, "upload", "Update Error: Data transfer no ack!"},
      {"upload stopped", outcome(S::kUploadEnded, uploaded(UploadStatus::kStopped)), true,
       ResultStatus::kStopped, kExitInterrupted, "upload", "may not start until it is updated again"},
      {"verified", outcome(S::kWritten, verified(Verification::kVerified, v12.software)), false,
       ResultStatus::kUpdated, kExitDone, "upload", "now runs V1.x"},
      {"other software after",
       outcome(S::kWritten, verified(Verification::kNotVerified, before.softwareVersion)), false,
       ResultStatus::kNotVerified, kExitDeviceFailure, "upload",
       "The Tempest 60A still runs V1.x after the update, not V1.2"},
      {"against nothing",
       outcome(S::kWritten,
               [&](UpdateOutcome& o) {
                 verified(Verification::kAgainstNothing, v12.software)(o);
                 // Without a listed row there is no version to compare with, so the run ends with
                 // kExitDone although its status is kNotVerified.
                 o.prepared.plan.listed.reset();
               }),
       false, ResultStatus::kNotVerified, kExitDone, "upload", "written; could not verify"},
      {"not identified again",
       outcome(S::kWritten, verified(Verification::kNotIdentified, v12.software)), false,
       ResultStatus::kNotVerified, kExitDeviceFailure, "upload", "not identified again after the update within 60 s"},
      {"stopped before identified again",
       outcome(S::kWritten, verified(Verification::kNotIdentified, v12.software)), true,
       ResultStatus::kNotVerified, kExitInterrupted, "upload", "stopped before the device"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Conclusion c = ConcludeUpdate(row.outcome, u"Tempest60A_V1_2", before, row.stopRaised);
    EXPECT_EQ(c.status, row.status) << StatusWord(c.status);
    EXPECT_EQ(c.exitCode, row.exitCode);
    EXPECT_STREQ(c.step, row.step);
    EXPECT_NE(c.message.find(row.message), std::string::npos) << c.message;
    // Up to date counts as verified too, although nothing was uploaded.
    EXPECT_EQ(c.verified, row.status == ResultStatus::kUpdated || row.status == ResultStatus::kUpToDate);
  }
}

}  // namespace
}  // namespace veltaro::cli
