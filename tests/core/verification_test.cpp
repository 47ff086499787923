// The check before writing and the judgement after it, against a device as
// strict as the command table: before the upload the device is identified
// exactly as a tick does it; afterwards, however long it takes to come
// back, it is judged as the display names it, for the model that was
// written. A catalogue of our own holds the cases a shipped one does not:
// an image listed for two models, a disabled row, a row whose version the
// image does not carry, a damaged row beside a good one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/update_texts.h"
#include "link/device_commands.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/core/session_fixture.h"
#include "tools/firmware_writer.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using testing::DeviceRow;
using testing::FirmwareRow;

constexpr UpdatePolicy kToolPolicy{.requireListedForModel = true, .skipIfCurrent = true, .verify = true};
constexpr UpdatePolicy kForcedPolicy{.verify = true};
constexpr UpdatePolicy kWindowPolicy{.verify = true};

constexpr VersionBytes kT60Hardware = {0x56, 0x45, 0x01, 0x3C};  // the sample ESC's
constexpr VersionBytes kT120Hardware = {0x56, 0x45, 0x01, 0x78};
constexpr VersionBytes kOtherT60Hardware = {0x56, 0x45, 0x01, 0x3D};

class LastPacket final : public UploadObserver {
 public:
  void Progress(std::uint32_t sent, std::uint32_t total) override {
    if (sent == total && atEnd) atEnd();
  }
  std::function<void()> atEnd;  // runs when the last packet was acknowledged
};

// The data folder: the catalogue below and an image for each file name,
// carrying the software version `tag` (what the device reports after it).
class Judged : public ::testing::Test {
 public:
  void SetUp() override {
    std::string sql = testing::kPlainSchema;
    sql += DeviceRow("Tempest 60A", 1, {0x56, 0x45, 0x01, 0x3C}, 1);
    sql += DeviceRow("Tempest 120A", 1, {0x56, 0x45, 0x01, 0x78}, 1);
    sql += DeviceRow("Tempest 60A", 1, {0x56, 0x45, 0x01, 0x3D}, 1);  // a second edition
    sql += FirmwareRow("V1.0", "T60_V1_0", "Tempest 60A", {0x45, 0x3C, 0x01, 0x00}, 1);
    sql += FirmwareRow("V1.1", "T60_V1_1", "Tempest 60A", {0x45, 0x3C, 0x01, 0x01}, 1);
    sql += FirmwareRow("V1.2", "T60_V1_2", "Tempest 60A", {0x45, 0x3C, 0x01, 0x02}, 1);
    // One file name in two rows, another model's first, with other bytes.
    sql += FirmwareRow("V2.0", "Shared", "Tempest 120A", {0x45, 0x78, 0x02, 0x00}, 1);
    sql += FirmwareRow("V1.3", "Shared", "Tempest 60A", {0x45, 0x3C, 0x01, 0x03}, 1);
    // Listed twice with the same bytes: the cascade's first level names neither.
    sql += FirmwareRow("V1.4", "T60_V1_4", "Tempest 60A", {0x45, 0x3C, 0x01, 0x04}, 1);
    sql += FirmwareRow("V1.4", "T120_V1_4", "Tempest 120A", {0x45, 0x3C, 0x01, 0x04}, 1);
    // A disabled row: never names a device.
    sql += FirmwareRow("V0.9", "T60_V0_9", "Tempest 60A", {0x45, 0x3C, 0x00, 0x09}, 0);
    // The catalogue says 1.5; the image is a build that reports 1.7.
    sql += FirmwareRow("V1.5", "T60_V1_5", "Tempest 60A", {0x45, 0x3C, 0x01, 0x05}, 1);
    // Listed as 1.8; the image carries the old 1.0. Listed as 1.9; the
    // image carries 1.1.
    sql += FirmwareRow("V1.8", "T60_V1_8", "Tempest 60A", {0x45, 0x3C, 0x01, 0x08}, 1);
    sql += FirmwareRow("V1.9", "T60_V1_9", "Tempest 60A", {0x45, 0x3C, 0x01, 0x09}, 1);
    // A good row, and a damaged one of another model under the same name.
    sql += FirmwareRow("V1.6", "T60_V1_6", "Tempest 60A", {0x45, 0x3C, 0x01, 0x06}, 1);
    sql += "INSERT INTO FirmwareList VALUES('V1.6','T60_V1_6','Tempest 120A','x',60,1,6,1);\n";
    ASSERT_TRUE(testing::WriteWithShell(dir.DatabasePath(), std::string(CatalogKey()), sql));
    fs::create_directory(dir.Path() / "Firmware");
    const struct {
      const char* name;
      VersionBytes tag;
    } images[] = {
        {"T60_V1_0", {0x45, 0x3C, 0x01, 0x00}}, {"T60_V1_1", {0x45, 0x3C, 0x01, 0x01}},
        {"T60_V1_2", {0x45, 0x3C, 0x01, 0x02}}, {"Shared", {0x45, 0x3C, 0x01, 0x03}},
        {"T60_V1_4", {0x45, 0x3C, 0x01, 0x04}}, {"T60_V0_9", {0x45, 0x3C, 0x00, 0x09}},
        {"T60_V1_5", {0x45, 0x3C, 0x01, 0x07}}, {"T60_V1_8", {0x45, 0x3C, 0x01, 0x00}},
        {"T60_V1_6", {0x45, 0x3C, 0x01, 0x06}}, {"T60_V1_9", {0x45, 0x3C, 0x01, 0x01}},
        {"Custom", {0x45, 0x3C, 0x01, 0x01}},   {"Old", {0x45, 0x3C, 0x01, 0x00}},
        {"Unknown", {0x45, 0x3C, 0x07, 0x07}},
    };
    for (const auto& image : images) {
      std::ofstream(dir.Path() / "Firmware" / (std::string(image.name) + ".eup"), std::ios::binary)
          << MakeEscImage(image.tag, 96, 7);
    }
    session = std::make_unique<Session>(backend, dir.Path(), clock);
    ASSERT_EQ(session->OpenCatalogue(), CatalogOpenResult::kOk);
  }

  // An ESC on the line, identified by ticks as the window and the tool do.
  void Identify(const VersionBytes& hardware = kT60Hardware,
                const VersionBytes& software = {0x45, 0x3C, 0x01, 0x00}) {
    adapter.Attach(std::make_unique<sim::EscModel>(hardware, software));
    ASSERT_TRUE(session->SelectKind(DeviceKind::kEsc));
    session->Tick();
    session->Tick();
    ASSERT_EQ(session->linkStage(), LinkStage::kIdentified);
  }

  UpdateOutcome Update(const char16_t* name, UpdatePolicy policy) {
    return session->Update({.fileName = name, .policy = policy}, progress, test::ToolLimits());
  }

  testing::ScratchDir dir;
  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  test::SimClock clock{adapter};
  std::unique_ptr<Session> session;
  LastPacket progress;
};

// ---- Before writing: a tick's own identification ------------------------------------

TEST_F(Judged, TheCheckBeforeWritingIsATicksProbeAndIdentify) {
  Identify();
  adapter.ClearLog();
  const UpdateOutcome outcome = Update(u"T60_V1_2", kToolPolicy);
  ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
  const std::vector<sim::Bytes> writes = adapter.writes();
  ASSERT_GE(writes.size(), 3u);
  // The probe, the identify command right after its good reply, then the
  // opening sequence: nothing else, and never a 0xD7 on its own.
  EXPECT_EQ(writes[0], sim::Bytes{cmd::kEscProbe});
  EXPECT_EQ(writes[1], sim::Bytes{cmd::kIdentify});
  EXPECT_EQ(writes[2], sim::Bytes{cmd::kEscOpening[0].command});
}

TEST_F(Judged, AProbeAnsweredWithFdPassesTheCheckAsItPassesATick) {
  Identify();
  adapter.deviceAs<sim::EscModel>()->probeAnswer = cmd::kEscProbeReplyAlt;
  const UpdateOutcome outcome = Update(u"T60_V1_2", kToolPolicy);
  ASSERT_TRUE(outcome.run.has_value());
  EXPECT_EQ(outcome.run->check, DeviceCheck::kSame);
  // The upload start itself wants 0xD7: the opening's first step fails.
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->fault, UploadFault::kOpeningStep);
  EXPECT_EQ(outcome.report->openingStep, 0);
}

TEST_F(Judged, TheCheckTriesAFewTimesAndNoMore) {
  struct Row {
    const char* name;
    sim::ReplyFault fault;
    DeviceCheck check;
  };
  const Row rows[] = {
      {"probe missed twice", sim::IgnoreCommand(cmd::kEscProbe, 2), DeviceCheck::kSame},
      {"identify missed twice", sim::IgnoreCommand(cmd::kIdentify, 2), DeviceCheck::kSame},
      {"probe never answered", sim::IgnoreCommand(cmd::kEscProbe), DeviceCheck::kNoAnswer},
      {"identify never answered", sim::IgnoreCommand(cmd::kIdentify), DeviceCheck::kNoAnswer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Identify();
    adapter.device()->faults.replies = {row.fault};
    adapter.ClearLog();
    const UpdateOutcome outcome = Update(u"T60_V1_2", kForcedPolicy);
    ASSERT_TRUE(outcome.run.has_value());
    EXPECT_EQ(outcome.run->check, row.check);
    int probes = 0;
    for (const sim::Bytes& write : adapter.writes()) probes += write == sim::Bytes{cmd::kEscProbe};
    if (row.check == DeviceCheck::kNoAnswer) {
      EXPECT_EQ(probes, cmd::kRecheckAttempts);
      EXPECT_EQ(adapter.device()->packetsAccepted(), 0);
    }
  }
}

// ---- After writing: judged as the display names the device -----------------------------

struct JudgedRow {
  const char* name;
  const char16_t* file;
  UpdatePolicy policy;
  Verification result;
  const char16_t* text = nullptr;  // kNotVerified: the sentence
};

void PrintTo(const JudgedRow& row, std::ostream* out) { *out << row.name; }

class Judgement : public Judged, public ::testing::WithParamInterface<JudgedRow> {};

TEST_P(Judgement, Row) {
  const JudgedRow& row = GetParam();
  Identify();
  const UpdateOutcome outcome = Update(row.file, row.policy);
  ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
  ASSERT_TRUE(outcome.verification.has_value());
  EXPECT_EQ(outcome.verification->result, row.result);
  if (row.text) EXPECT_EQ(NotVerifiedText(outcome.prepared.plan, *outcome.verification), row.text);
}

const JudgedRow kJudgedRows[] = {
    {"named by its file", u"T60_V1_2", kToolPolicy, Verification::kVerified},
    {"listed for two models, the other's row first", u"Shared", kToolPolicy, Verification::kVerified},
    {"named only by model: the model's row gives the version", u"T60_V1_4", kToolPolicy,
     Verification::kVerified},
    {"a disabled row's image, forced", u"T60_V0_9", kForcedPolicy, Verification::kVerified},
    {"a version the catalogue does not name: cannot say", u"T60_V1_5", kToolPolicy,
     Verification::kAgainstNothing},
    {"a damaged row beside the good one", u"T60_V1_6", kWindowPolicy, Verification::kVerified},
    {"still the old firmware", u"T60_V1_8", kToolPolicy, Verification::kNotVerified,
     u"The Tempest 60A still runs V1.0 after the update, not V1.8"},
    {"another firmware the catalogue names", u"T60_V1_9", kToolPolicy, Verification::kNotVerified,
     u"The Tempest 60A runs V1.1 after the update, not V1.9"},
    // No version for the image: the upload's own result stands, whatever the
    // device reports.
    {"an unlisted image carrying a named version", u"Custom", kForcedPolicy, Verification::kAgainstNothing},
    {"an unlisted image carrying the old version", u"Old", kForcedPolicy, Verification::kAgainstNothing},
    {"an unlisted image carrying an unknown version", u"Unknown", kForcedPolicy,
     Verification::kAgainstNothing},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, Judgement, ::testing::ValuesIn(kJudgedRows), test::RowName());

// However long the device takes to start its new firmware, it is waited
// for: the tool's wait is that of a slow device, not of a tick.
TEST_F(Judged, ASlowDeviceIsWaitedFor) {
  for (const int startUpMs : {0, 8000, 30000}) {
    SCOPED_TRACE(startUpMs);
    Identify();
    adapter.device()->faults.startUpMs = startUpMs;
    const UpdateOutcome outcome = Update(u"T60_V1_2", kToolPolicy);
    ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
    EXPECT_EQ(outcome.verification->result, Verification::kVerified);
    EXPECT_EQ(outcome.verification->after.firmwareName, u"V1.2");
  }
  Identify();
  adapter.device()->faults.startUpMs = kComeBackMs + 5000;
  const auto start = adapter.Now();
  const UpdateOutcome never = Update(u"T60_V1_2", kToolPolicy);
  EXPECT_EQ(never.verification->result, Verification::kNotIdentified);
  EXPECT_GE(adapter.Now() - start, std::chrono::milliseconds(kComeBackMs));
}

// A row that cannot be read stops nothing the verification alone needs: the
// window's update goes ahead; the tool's own listing rule still needs it.
TEST_F(Judged, ADamagedRowBlocksOnlyWhatNeedsIt) {
  Identify();
  const PreparedUpdate window = session->PrepareUpdate({.fileName = u"T60_V1_6", .policy = kWindowPolicy});
  EXPECT_TRUE(window.ready());
  const PreparedUpdate tool = session->PrepareUpdate({.fileName = u"T60_V1_6", .policy = kToolPolicy});
  EXPECT_EQ(tool.refusal, UpdateRefusal::kCatalogueUnreadable);
}

// A swap behind the check, during the opening exchanges: another device
// comes back, and the sentence says so, apart from a same-named model.
TEST_F(Judged, AnotherDeviceAfterTheUploadIsNamedApart) {
  struct Row {
    const char* name;
    VersionBytes hardware;
    const char16_t* text;
  };
  const Row rows[] = {
      {"another model", kT120Hardware, u"After the update the device is Tempest 120A with V1.2, not Tempest 60A"},
      {"a model of the same name",
       kOtherT60Hardware,
       u"After the update the device is Tempest 60A (hardware 56 45 01 3D) with V1.2, not Tempest 60A "
       u"(hardware 56 45 01 3C)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Identify();
    progress.atEnd = [&] {
      adapter.Attach(std::make_unique<sim::EscModel>(row.hardware, sim::VersionBytes{0x45, 0x3C, 0x01, 0x02}));
    };
    const UpdateOutcome outcome = Update(u"T60_V1_2", kToolPolicy);
    progress.atEnd = nullptr;
    ASSERT_EQ(outcome.status, UpdateOutcome::Status::kWritten);
    EXPECT_EQ(outcome.verification->result, Verification::kNotVerified);
    EXPECT_TRUE(outcome.verification->otherDevice);
    EXPECT_EQ(NotVerifiedText(outcome.prepared.plan, *outcome.verification), row.text);
  }
}

}  // namespace
}  // namespace veltaro
