// Updates through the session against the simulated ESC and Program Box on
// the virtual clock: the upload's own refusals in the window's order, the
// policy rows (listed or not, for this model or another, already current,
// forced, verified, not verified, verified against nothing), and the link
// handed back to supervision however the upload ended.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/core/session_fixture.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;

// The command-line tool's rules, and the same with --force.
constexpr UpdatePolicy kStrict{.requireListedForModel = true, .skipIfCurrent = true, .verify = true};
constexpr UpdatePolicy kForced{.verify = true};

class RecordedProgress final : public UploadObserver {
 public:
  void Progress(std::uint32_t sent, std::uint32_t total) override {
    last = sent;
    if (sent == total && atEnd) atEnd();
  }
  std::uint32_t last = 0;
  std::function<void()> atEnd;  // runs when the last packet was acknowledged
};

class Updates : public test::SessionTest {
 public:
  fs::path Shipped(const std::string& name) { return fs::path(test::BinDir()) / "Firmware" / name; }
  // A copy of a shipped image under another name, outside the Firmware folder.
  fs::path CopyOf(const std::string& shipped, const std::string& name) {
    const fs::path path = scratch.Path() / name;
    fs::copy_file(Shipped(shipped), path);
    return path;
  }
  fs::path Write(const std::string& name, const std::string& content) {
    const fs::path path = scratch.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path Folder(const std::string& name) {
    const fs::path path = scratch.Path() / name;
    fs::create_directory(path);
    return path;
  }
  bool UploadStarted() const {
    const sim::Bytes written = const_cast<sim::SimulatedAdapter&>(adapter).written();
    // The ESC's opening sequence begins 0xD6 0x39: never part of supervision.
    for (std::size_t i = 0; i + 1 < written.size(); ++i) {
      if (written[i] == 0xD6 && written[i + 1] == 0x39) return true;
    }
    return false;
  }

  testing::ScratchDir scratch;
  RecordedProgress progress;
};

// ---- The upload's own refusals, as the window meets them ------------------------------

TEST_F(Updates, RefusalsComeInTheWindowsOrderWithItsTexts) {
  // No device kind: nothing to say.
  PreparedUpdate prepared = session.PrepareUpdate({.fileName = u"Tempest60A_V1_2"});
  EXPECT_EQ(prepared.refusal, UpdateRefusal::kNotConnected);
  EXPECT_EQ(prepared.text, u"");

  adapter.Attach(sim::MakeSampleEsc());
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  session.Tick();  // open, not identified
  prepared = session.PrepareUpdate({.fileName = u"Tempest60A_V1_2"});
  EXPECT_EQ(prepared.refusal, UpdateRefusal::kNotConnected);
  EXPECT_EQ(prepared.text, u"ESC Connection Error!");
  session.Tick();
  ASSERT_EQ(session.linkStage(), LinkStage::kIdentified);

  struct Row {
    const char* name;
    UpdateRequest request;
    UpdateRefusal refusal;
    std::u16string text;
    int faultLine = 0;
  };
  const Row rows[] = {
      {"nothing chosen", {}, UpdateRefusal::kNothingChosen, u"Please select a ESC firmware version!"},
      {"no plain file name", {.fileName = u"../Tempest60A_V1_2"}, UpdateRefusal::kFileMissing,
       u"The firmware file does not exist!"},
      {"not in the Firmware folder", {.fileName = u"NoSuchImage"}, UpdateRefusal::kFileMissing,
       u"The firmware file does not exist!"},
      // An image path is judged by its extension first: the window words this one itself.
      {"another kind's image", {.fileName = u"x", .imagePath = Write("box.xup", "0000")},
       UpdateRefusal::kOtherKindImage, u""},
      {"no extension", {.fileName = u"x", .imagePath = Write("x", ":0100000001FE\n")},
       UpdateRefusal::kOtherKindImage, u""},
      {"a folder", {.fileName = u"x", .imagePath = Folder("folder.eup")}, UpdateRefusal::kReadError,
       u"Read File Error!"},
      {"empty", {.fileName = u"x", .imagePath = Write("empty.eup", "\n\n")},
       UpdateRefusal::kFileEmpty, u"The file is empty!"},
      {"bad second line",
       {.fileName = u"x", .imagePath = Write("bad.eup", ":0100000001FE\nnot hex\n")},
       UpdateRefusal::kFormatError, u"Update Error: Update file format error!", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    prepared = session.PrepareUpdate(row.request);
    EXPECT_EQ(prepared.refusal, row.refusal);
    EXPECT_EQ(prepared.text, row.text);
    EXPECT_FALSE(prepared.ready());
    if (row.faultLine > 0) {
      ASSERT_TRUE(prepared.fault.has_value());
      EXPECT_EQ(prepared.fault->line, row.faultLine);
    }
  }
  EXPECT_FALSE(UploadStarted());  // nothing of it reached the device
}

TEST_F(Updates, TheProgramBoxHasItsOwnTexts) {
  IdentifySample(DeviceKind::kBox);
  const PreparedUpdate prepared = session.PrepareUpdate({});
  EXPECT_EQ(prepared.text, u"Please select a Program Box firmware version!");
  const PreparedUpdate ready = session.PrepareUpdate({.fileName = u"ProgramBox_V3_0"});
  ASSERT_TRUE(ready.ready());
  EXPECT_EQ(ready.plan.profile, &kBoxProfile);
  EXPECT_GT(ready.plan.packets.totalBytes(), 0u);
}

// ---- The policy rows ----------------------------------------------------------------------

struct PolicyRow {
  const char* name;
  std::function<UpdateRequest(Updates&)> request;
  UpdateOutcome::Status status;
  UpdateRefusal refusal = UpdateRefusal::kNone;
  std::optional<Verification> verification = std::nullopt;
  std::u16string firmwareAfter = u"V1.0";  // what the ESC runs afterwards
  std::u16string listedModel = u"";        // the image's row for the device's model, if any
  std::u16string otherModel = u"";         // the first row naming the image, of another model
};

void PrintTo(const PolicyRow& row, std::ostream* out) { *out << row.name; }

class PolicyTest : public Updates, public ::testing::WithParamInterface<PolicyRow> {};

TEST_P(PolicyTest, Row) {
  const PolicyRow& row = GetParam();
  IdentifySample(DeviceKind::kEsc);  // Tempest 60A running V1.0
  const UpdateRequest request = row.request(*this);
  const UpdateOutcome outcome = session.Update(request, progress, test::ToolLimits());
  EXPECT_EQ(outcome.status, row.status);
  EXPECT_EQ(outcome.prepared.refusal, row.refusal);
  EXPECT_EQ(outcome.prepared.plan.listed ? outcome.prepared.plan.listed->deviceModel : u"",
            row.listedModel);
  if (!row.otherModel.empty()) {
    ASSERT_FALSE(outcome.prepared.rows.empty());
    EXPECT_EQ(outcome.prepared.rows.front().deviceModel, row.otherModel);
  }
  EXPECT_EQ(UploadStarted(), outcome.report.has_value());
  if (outcome.report) {
    EXPECT_EQ(outcome.report->status, UploadStatus::kCompleted);
    EXPECT_EQ(progress.last, outcome.report->bytesTotal);
  }
  ASSERT_EQ(outcome.verification.has_value(), row.verification.has_value());
  if (row.verification) {
    EXPECT_EQ(outcome.verification->result, *row.verification);
    EXPECT_EQ(outcome.verification->after.firmwareName, row.firmwareAfter);
  }
  EXPECT_EQ(adapter.deviceAs<sim::EscModel>()->software()[3],
            row.firmwareAfter == u"V1.0" ? 0x00 : row.firmwareAfter == u"V1.2" ? 0x02 : 0x01);
  EXPECT_FALSE(session.uploading());
}

UpdateRequest Named(const char16_t* name, UpdatePolicy policy) {
  return {.fileName = name, .policy = policy};
}

const PolicyRow kPolicyRows[] = {
    {"listed for the model", [](Updates&) { return Named(u"Tempest60A_V1_2", kStrict); },
     UpdateOutcome::Status::kWritten, UpdateRefusal::kNone, Verification::kVerified, u"V1.2",
     u"Tempest 60A"},
    {"already current is left alone",
     [](Updates&) { return Named(u"Tempest60A_V1_0", kStrict); },
     UpdateOutcome::Status::kUpToDate, UpdateRefusal::kNone, std::nullopt, u"V1.0",
     u"Tempest 60A"},
    {"already current, forced", [](Updates&) { return Named(u"Tempest60A_V1_0", kForced); },
     UpdateOutcome::Status::kWritten, UpdateRefusal::kNone, Verification::kVerified, u"V1.0",
     u"Tempest 60A"},
    {"listed for another model",
     [](Updates&) { return Named(u"Tempest120A_V1_0", kStrict); },
     UpdateOutcome::Status::kRefused, UpdateRefusal::kNotListedForModel, std::nullopt, u"V1.0",
     u"", u"Tempest 120A"},
    {"not listed",
     [](Updates& t) {
       return UpdateRequest{.fileName = u"Custom",
                            .imagePath = t.CopyOf("Tempest60A_V1_1.eup", "Custom.eup"),
                            .policy = kStrict};
     },
     UpdateOutcome::Status::kRefused, UpdateRefusal::kNotListedForModel},
    {"not listed, forced: verified against nothing",
     [](Updates& t) {
       return UpdateRequest{.fileName = u"Custom",
                            .imagePath = t.CopyOf("Tempest60A_V1_1.eup", "Custom.eup"),
                            .policy = kForced};
     },
     UpdateOutcome::Status::kWritten, UpdateRefusal::kNone, Verification::kAgainstNothing,
     u"V1.1"},
    {"listed name over another image: not verified",
     [](Updates& t) {
       return UpdateRequest{.fileName = u"Tempest60A_V1_2",
                            .imagePath = t.CopyOf("Tempest60A_V1_1.eup", "Tempest60A_V1_2.eup"),
                            .policy = kStrict};
     },
     UpdateOutcome::Status::kWritten, UpdateRefusal::kNone, Verification::kNotVerified, u"V1.1",
     u"Tempest 60A"},
    {"the window's rules: another model's image, no verification",
     [](Updates&) { return Named(u"Tempest120A_V1_0", {}); }, UpdateOutcome::Status::kWritten,
     UpdateRefusal::kNone, std::nullopt, u"V1.0", u"", u"Tempest 120A"},
};

INSTANTIATE_TEST_SUITE_P(Session, PolicyTest, ::testing::ValuesIn(kPolicyRows),
                         test::RowName());

// ---- The device asked once more, right before the upload -----------------------------------

TEST_F(Updates, NothingIsWrittenIntoADeviceThatIsNotTheOneIdentified) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<sim::Device>()> device;  // behind the Box at the update
    DeviceCheck check;
    std::u16string modelFound;
  };
  const Case cases[] = {
      {"another model",
       [] {
         return std::make_unique<sim::EscModel>(sim::VersionBytes{0x56, 0x45, 0x01, 0x78},
                                                sim::VersionBytes{0x45, 0x78, 0x01, 0x00});
       },
       DeviceCheck::kChanged, u"Tempest 120A"},
      {"the same model on other firmware",
       [] {
         return std::make_unique<sim::EscModel>(sim::kSampleEscHardware,
                                                sim::VersionBytes{0x45, 0x3C, 0x01, 0x01});
       },
       DeviceCheck::kChanged, u"Tempest 60A"},
      {"no device", [] { return std::unique_ptr<sim::Device>(); }, DeviceCheck::kNoAnswer, u""},
      // Another unit of the same model and version is the device on display.
      {"the same model and version", [] { return sim::MakeSampleEsc(); }, DeviceCheck::kSame,
       u"Tempest 60A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdentifySample(DeviceKind::kEsc);
    adapter.ClearLog();
    adapter.Attach(c.device());
    const UpdateOutcome outcome =
        session.Update(Named(u"Tempest60A_V1_2", kStrict), progress, test::ToolLimits());
    ASSERT_TRUE(outcome.run.has_value());
    EXPECT_EQ(outcome.run->check, c.check);
    EXPECT_FALSE(session.uploading());
    if (c.check == DeviceCheck::kSame) {
      EXPECT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
      EXPECT_EQ(outcome.verification->result, Verification::kVerified);
      continue;
    }
    EXPECT_EQ(outcome.status, UpdateOutcome::Status::kDeviceNotAsShown);
    EXPECT_FALSE(outcome.report.has_value());
    EXPECT_FALSE(UploadStarted());
    if (adapter.device()) {
      EXPECT_EQ(adapter.device()->packetsAccepted(), 0);
    }
    EXPECT_EQ(outcome.run->found.shownModel(), c.modelFound);
    // The next good probe asks the device who it is.
    EXPECT_TRUE(session.refreshPending());
  }
}

// ---- After the upload ---------------------------------------------------------------------

TEST_F(Updates, VerificationComparesTheWholeIdentity) {
  // The software of the image's row, but another hardware version: not the
  // device that was written.
  IdentifySample(DeviceKind::kEsc);
  progress.atEnd = [&] {
    adapter.Attach(std::make_unique<sim::EscModel>(sim::VersionBytes{0x56, 0x45, 0x01, 0x78},
                                                   sim::VersionBytes{0x45, 0x3C, 0x01, 0x02}));
  };
  UpdateOutcome outcome = session.Update(Named(u"Tempest60A_V1_2", kStrict), progress, test::ToolLimits());
  ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
  EXPECT_EQ(outcome.verification->result, Verification::kNotVerified);
  EXPECT_TRUE(outcome.verification->otherDevice);

  // A Program Box reports its software's first two bytes as its hardware's
  // last two: a Program Box II image forced into a Program Box verifies with
  // the hardware those bytes give.
  progress.atEnd = nullptr;
  IdentifySample(DeviceKind::kBox);
  outcome = session.Update(Named(u"ProgramBoxII_V1_1", kForced), progress, test::ToolLimits());
  ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
  EXPECT_EQ(outcome.verification->result, Verification::kVerified);
  EXPECT_EQ(outcome.verification->after.hardwareVersion, (VersionBytes{0x50, 0x42, 0x02, 0x00}));
  EXPECT_EQ(outcome.verification->after.shownModel(), u"Program Box II");
}


TEST_F(Updates, ACompletedUploadPausesBeforeTheDeviceIsAskedAgain) {
  IdentifySample(DeviceKind::kEsc);
  clock.sleeps = 0;
  std::chrono::nanoseconds lastAck{0};
  std::size_t writesAtEnd = 0;
  progress.atEnd = [&] {
    lastAck = adapter.Now();
    writesAtEnd = adapter.writes().size();
  };
  const auto start = adapter.Now();
  const UpdateOutcome outcome = session.Update(Named(u"Tempest60A_V1_2", kStrict), progress, test::ToolLimits());
  ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
  EXPECT_EQ(outcome.verification->result, Verification::kVerified);
  // The first write after the last packet is the probe, 2000 ms later.
  ASSERT_GT(adapter.writes().size(), writesAtEnd);
  EXPECT_EQ(adapter.writes()[writesAtEnd], sim::Bytes{cmd::kEscProbe});
  EXPECT_GE(adapter.Now() - lastAck, std::chrono::milliseconds(cmd::kUploadCompletePauseMs));
  EXPECT_EQ(clock.sleeps, 1);  // the pause; the probe answered at once
  // The link was lent for the transfer and the pause, not for the verification.
  EXPECT_EQ(outcome.uploadTime,
            lastAck - start + std::chrono::milliseconds(cmd::kUploadCompletePauseMs));
}

TEST_F(Updates, AFailedUploadHandsTheLinkBackWithoutVerifying) {
  IdentifySample(DeviceKind::kEsc);
  adapter.device()->faults.ack = {.packet = 1, .attempts = cmd::kPacketAttempts};
  const UpdateOutcome outcome = session.Update(Named(u"Tempest60A_V1_2", kStrict), progress, test::ToolLimits());
  EXPECT_EQ(outcome.status, UpdateOutcome::Status::kUploadEnded);
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->fault, UploadFault::kNoAcknowledge);
  EXPECT_EQ(outcome.report->packet, 1);
  EXPECT_FALSE(outcome.verification.has_value());
  EXPECT_EQ(clock.sleeps, 0);  // no pause after a failure
  EXPECT_FALSE(session.uploading());
  EXPECT_TRUE(session.refreshPending());  // the next good probe identifies again
}

// The window's way: the link lent on the ticking thread, the upload on a
// worker, ticks going on meanwhile without touching the link.
TEST_F(Updates, TicksWhileAWorkerUploadsLeaveTheLinkAlone) {
  IdentifySample(DeviceKind::kEsc);
  const PreparedUpdate prepared = session.PrepareUpdate(Named(u"Tempest60A_V1_2", {}));
  ASSERT_TRUE(prepared.ready());
  session.BeginUpload();
  std::atomic<bool> done{false};
  UpdateRun run;
  std::thread worker([&] {
    run = session.RunUpdate(prepared.plan, progress, nullptr);
    done = true;
  });
  bool ranMeanwhile = false;
  while (!done.load()) {
    ranMeanwhile = session.Tick().ran || ranMeanwhile;
    EXPECT_FALSE(session.SelectKind(DeviceKind::kBox));
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_FALSE(ranMeanwhile);
  EXPECT_EQ(run.check, DeviceCheck::kSame);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->status, UploadStatus::kCompleted);
  EXPECT_EQ(session.deviceKind(), DeviceKind::kEsc);
  session.ResumeAfterUpload();
  const TickReport tick = session.Tick();
  EXPECT_TRUE(tick.identified);
  EXPECT_EQ(session.identity().firmwareName, u"V1.2");
}

TEST_F(Updates, VerificationEndsWithoutAnIdentityOrOnAStop) {
  struct Case {
    const char* name;
    std::function<void(Updates&, std::atomic<bool>&)> atEnd;
    Verification result;
  };
  const Case cases[] = {
      {"the device never identifies again",
       [](Updates& t, std::atomic<bool>&) {
         t.adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kIdentify)};
       },
       Verification::kNotIdentified},
      {"stopped after the last packet", [](Updates&, std::atomic<bool>& stop) { stop = true; },
       Verification::kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdentifySample(DeviceKind::kEsc);
    std::atomic<bool> stop{false};
    progress.atEnd = [&] { c.atEnd(*this, stop); };
    const auto start = adapter.Now();
    const UpdateOutcome outcome =
        session.Update(Named(u"Tempest60A_V1_2", kStrict), progress, test::ToolLimits(&stop));
    ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
    EXPECT_EQ(outcome.report->status, UploadStatus::kCompleted);
    ASSERT_TRUE(outcome.verification.has_value());
    EXPECT_EQ(outcome.verification->result, c.result);
    EXPECT_LE(adapter.Now() - start, std::chrono::milliseconds(kComeBackMs) + std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace veltaro
