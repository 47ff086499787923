// What the window shows from its start through the link's stages, for both
// device kinds: lamps, labels, lists, status line and poll timer 1, drawn
// from the presenter's state on the virtual clock.
#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "tests/presenter/virtual_window.h"

namespace veltaro {
namespace {

using test::Entries;
using test::Utf8;
using Strings = std::vector<std::string>;

constexpr int kGreen = kBitmapLampGreen;
constexpr int kRed = kBitmapLampRed;

const Strings kEscModels = {"Tempest 60A", "Tempest 120A", "Drift Pro 80A", "Drift Pro 160A",
                            "Crawler's 30A"};
const Strings kBoxModels = {"Program Box", "Program Box II"};

// What the window shows for one device kind along the road.
struct KindRow {
  const char* name;
  DeviceKind kind;
  std::unique_ptr<sim::Device> (*makeDevice)();
  std::string connectText, selectText;
  Strings models;
  std::string model;
  Strings firmwareFiles;
  std::string runningFile, runningName;
};

void PrintTo(const KindRow& row, std::ostream* out) { *out << row.name; }

const KindRow kKinds[] = {
    {"ESC", DeviceKind::kEsc, [] { return std::unique_ptr<sim::Device>(sim::MakeSampleEsc()); },
     "Please Connect to Program Box + ESC", "Please Select ESC Firmware", kEscModels, "Tempest 60A",
     {"Tempest60A_V1_0", "Tempest60A_V1_1", "Tempest60A_V1_2", "Tempest60A_V1_3_Beta"},
     "Tempest60A_V1_0", "V1.0"},
    {"ProgramBox", DeviceKind::kBox, [] { return std::unique_ptr<sim::Device>(sim::MakeSampleBox()); },
     "Please Connect to Program Box", "Please Select Program Box Firmware", kBoxModels, "Program Box",
     {"ProgramBox_V2_2", "ProgramBox_V2_3", "ProgramBox_V2_4", "ProgramBox_V3_0"},
     "ProgramBox_V2_3", "V2.3"},
};

class StatusDisplay : public test::PresenterTest {
 protected:
  void SetUp() override { Start(); }

  // The reset selection display, with the adapter lamp as given.
  void ExpectDisconnected(int adapterLamp, const std::string& status) {
    EXPECT_EQ(shown().adapterLamp, adapterLamp);
    EXPECT_EQ(shown().deviceLamp, kRed);
    EXPECT_EQ(Utf8(shown().modelLabel.text), "None Selected");
    EXPECT_EQ(Utf8(shown().firmwareLabel.text), "Disconnected");
    EXPECT_EQ(shown().modelCombo.selected, kNoSelection);
    EXPECT_TRUE(shown().firmwareCombo.entries.empty());
    // The same window texts for both kinds.
    EXPECT_EQ(Utf8(shown().modelCombo.windowText), "Select ESC Model");
    EXPECT_EQ(Utf8(shown().firmwareCombo.windowText), "Select ESC Firmware");
    EXPECT_EQ(Utf8(shown().statusLine.text), status);
  }
};

TEST_F(StatusDisplay, StartShowsTheResetDisplayAndPollsEvery300Ms) {
  EXPECT_TRUE(shown().started);
  EXPECT_FALSE(shown().ended);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select a Device");
  EXPECT_EQ(Utf8(shown().modelLabel.text), "None Selected");
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "Disconnected");
  EXPECT_EQ(Utf8(shown().modelCombo.windowText), "Select ESC Model");
  EXPECT_EQ(Utf8(shown().firmwareCombo.windowText), "Select ESC Firmware");
  EXPECT_TRUE(shown().modelCombo.entries.empty());
  EXPECT_EQ(shown().modelCombo.selected, kNoSelection);
  // The lamps keep their template pictures until the first tick.
  EXPECT_EQ(shown().adapterLamp, kRed);
  EXPECT_EQ(shown().deviceLamp, kBitmapLampRedSmall);
  EXPECT_EQ(shown().checkedRadio, DeviceKind::kNone);
  EXPECT_FALSE(shown().box);
  EXPECT_EQ(window.log, (Strings{"model label: None Selected", "firmware label: Disconnected",
                                 "status: Please Select a Device", "poll: start 300"}));

  // Ticks every 300 ms of the virtual clock; without a kind, each only
  // looks for the adapter.
  window.RunFor(test::milliseconds(3000));
  EXPECT_EQ(window.ticks, 10);
  EXPECT_EQ(backend.listCalls, 10);
  EXPECT_EQ(backend.openCalls, 0);
}

TEST_F(StatusDisplay, WithoutAKindOnlyTheAdapterLampFollowsThePlug) {
  const WindowState before = shown();
  presenter.Tick();
  EXPECT_EQ(shown().adapterLamp, kGreen);
  adapter.Unplug();
  presenter.Tick();
  EXPECT_EQ(shown().adapterLamp, kRed);
  adapter.Plug();
  presenter.Tick();
  EXPECT_EQ(shown().adapterLamp, kGreen);
  EXPECT_EQ(shown().deviceLamp, before.deviceLamp);
  EXPECT_EQ(shown().statusLine, before.statusLine);
  EXPECT_EQ(shown().modelLabel, before.modelLabel);
  EXPECT_EQ(shown().firmwareLabel, before.firmwareLabel);
  EXPECT_FALSE(adapter.portOpen());  // the presence check never opens the port
  EXPECT_TRUE(adapter.writes().empty());
}

class KindRoad : public StatusDisplay, public ::testing::WithParamInterface<KindRow> {};

// Choose the kind with the adapter out, plug it in, and let the device
// answer: the display follows each stage, and the status line is written
// (hidden, set, shown) once per stage change.
TEST_P(KindRoad, ToIdentification) {
  const KindRow& row = GetParam();
  adapter.Unplug();
  adapter.Attach(row.makeDevice());
  window.ClearLog();
  const unsigned pollStarts = shown().pollTimer.starts;

  presenter.ChooseKind(row.kind);
  EXPECT_EQ(shown().checkedRadio, row.kind);
  EXPECT_EQ(session.deviceKind(), row.kind);
  ExpectDisconnected(kRed, row.connectText);
  EXPECT_EQ(Entries(shown().modelCombo), row.models);
  // Timer 1 was stopped and started again around the switch: its period
  // begins anew.
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_EQ(shown().pollTimer.starts, pollStarts + 1);
  EXPECT_EQ(window.log.back(), "poll: start 300");

  presenter.Tick();  // no adapter: nothing to open
  EXPECT_EQ(session.linkStage(), LinkStage::kClosed);
  EXPECT_EQ(shown().adapterLamp, kRed);

  adapter.Plug();
  presenter.Tick();  // the port opens
  EXPECT_EQ(session.linkStage(), LinkStage::kOpen);
  ExpectDisconnected(kGreen, row.connectText);

  presenter.Tick();  // the probe is answered and the device identified
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  EXPECT_EQ(shown().adapterLamp, kGreen);
  EXPECT_EQ(shown().deviceLamp, kGreen);
  EXPECT_EQ(Utf8(shown().modelCombo.SelectedText()), row.model);
  EXPECT_EQ(Utf8(shown().modelLabel.text), row.model);
  EXPECT_EQ(Entries(shown().firmwareCombo), row.firmwareFiles);  // disabled rows listed too
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), row.runningFile);
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), row.runningName);
  EXPECT_EQ(Utf8(shown().statusLine.text), row.selectText);

  presenter.Tick();  // identified and answering: nothing changes
  std::vector<std::string> statuses;
  for (const std::u16string& text : window.statusTexts) statuses.push_back(Utf8(text));
  EXPECT_EQ(statuses, (Strings{row.connectText, row.connectText, row.selectText}));
  EXPECT_TRUE(window.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Presenter, KindRoad, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A tick refreshes the display (writes the status line) only when the
// stage changed or the device was identified again.
struct RefreshRow {
  const char* name;
  void (*arrange)(sim::SimulatedAdapter&);
  LinkStage stage;
  bool refreshed;
};

void PrintTo(const RefreshRow& row, std::ostream* out) { *out << row.name; }

class TickRefresh : public StatusDisplay, public ::testing::WithParamInterface<RefreshRow> {};

TEST_P(TickRefresh, Row) {
  const RefreshRow& row = GetParam();
  IdentifySample(DeviceKind::kEsc);
  row.arrange(adapter);
  const unsigned writes = shown().statusLine.writes;
  presenter.Tick();
  EXPECT_EQ(session.linkStage(), row.stage);
  EXPECT_EQ(shown().statusLine.writes != writes, row.refreshed);
  EXPECT_EQ(shown().deviceLamp, row.stage == LinkStage::kIdentified ? kGreen : kRed);
}

const RefreshRow kRefreshRows[] = {
    {"GoodReply", [](sim::SimulatedAdapter&) {}, LinkStage::kIdentified, false},
    {"MissingReply",
     [](sim::SimulatedAdapter& a) { a.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe)}; },
     LinkStage::kIdentified, false},
    {"WrongReply",
     [](sim::SimulatedAdapter& a) {
       a.device()->faults.replies = {sim::ReplaceAnswer(cmd::kEscProbe, {0x00})};
     },
     LinkStage::kIdentified, false},
    {"EchoLost",
     [](sim::SimulatedAdapter& a) { a.SetEchoFault({sim::EchoFault::Kind::kMissing}); },
     LinkStage::kClosed, true},
    {"Unplugged", [](sim::SimulatedAdapter& a) { a.Unplug(); }, LinkStage::kClosed, true},
};

INSTANTIATE_TEST_SUITE_P(Presenter, TickRefresh, ::testing::ValuesIn(kRefreshRows),
                         [](const auto& info) { return std::string(info.param.name); });

// An identified ESC whose link drops, or whose device falls silent while
// the echo still comes back.
TEST_F(StatusDisplay, ALinkThatDropsResetsTheDisplayASilentDeviceStaysIdentified) {
  IdentifySample(DeviceKind::kEsc);
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe)};
  presenter.Tick();
  EXPECT_EQ(shown().deviceLamp, kGreen);
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Tempest 60A");
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select ESC Firmware");

  adapter.Unplug();
  presenter.Tick();
  ExpectDisconnected(kRed, "Please Connect to Program Box + ESC");
  EXPECT_EQ(Entries(shown().modelCombo), kEscModels);  // the models stay listed
}

TEST_F(StatusDisplay, ADeviceThatNeverIdentifiesStaysAtStageOne) {
  adapter.Attach(sim::MakeSampleEsc());
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kIdentify)};
  presenter.ChooseKind(DeviceKind::kEsc);
  for (int i = 0; i < 10; ++i) presenter.Tick();
  EXPECT_EQ(session.linkStage(), LinkStage::kOpen);
  ExpectDisconnected(kGreen, "Please Connect to Program Box + ESC");
}

// What stage 2 shows for devices the catalogue knows in part or not at all.
struct StageTwoRow {
  const char* name;
  DeviceKind kind;
  std::unique_ptr<sim::Device> (*makeDevice)();
  std::string modelLabel, selectedModel, firmwareLabel;
  std::size_t firmwareEntries;
  std::string firmwareSelected, status;
};

void PrintTo(const StageTwoRow& row, std::ostream* out) { *out << row.name; }

const sim::VersionBytes kUnknownBytes = {0x11, 0x22, 0x33, 0x44};

const StageTwoRow kStageTwoRows[] = {
    // No hardware match: the firmware's model is shown instead.
    {"KnownByItsFirmwareOnly", DeviceKind::kEsc,
     [] { return std::unique_ptr<sim::Device>(std::make_unique<sim::EscModel>(kUnknownBytes, sim::kSampleEscSoftware)); },
     "Tempest 60A", "Tempest 60A", "V1.0", 4, "Tempest60A_V1_0", "Please Select ESC Firmware"},
    // Neither: reset, but the firmware label shows the name, never "Disconnected".
    {"EscNotInTheCatalogue", DeviceKind::kEsc,
     [] { return std::unique_ptr<sim::Device>(std::make_unique<sim::EscModel>(kUnknownBytes, kUnknownBytes)); },
     "None Selected", "", "Unknown Version", 0, "", "Please Select ESC Firmware"},
    // A model of the other kind is not among the entries: nothing selected.
    {"EscReportingAProgramBoxModel", DeviceKind::kEsc,
     [] {
       return std::unique_ptr<sim::Device>(
           std::make_unique<sim::EscModel>(sim::VersionBytes{0x50, 0x42, 0x01, 0x00}, kUnknownBytes));
     },
     "None Selected", "", "Unknown Version", 0, "", "Please Select ESC Firmware"},
    {"ProgramBoxNotInTheCatalogue", DeviceKind::kBox,
     [] {
       return std::unique_ptr<sim::Device>(std::make_unique<sim::BoxModel>(
           std::array<std::uint8_t, 7>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00}));
     },
     "None Selected", "", "Unknown Version", 0, "", "Please Select Program Box Firmware"},
};

class StageTwo : public StatusDisplay, public ::testing::WithParamInterface<StageTwoRow> {};

TEST_P(StageTwo, Row) {
  const StageTwoRow& row = GetParam();
  Identify(row.kind, row.makeDevice());
  EXPECT_EQ(shown().adapterLamp, kGreen);
  EXPECT_EQ(shown().deviceLamp, kGreen);
  EXPECT_EQ(Utf8(shown().modelLabel.text), row.modelLabel);
  EXPECT_EQ(Utf8(shown().modelCombo.SelectedText()), row.selectedModel);
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), row.firmwareLabel);
  EXPECT_EQ(shown().firmwareCombo.entries.size(), row.firmwareEntries);
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), row.firmwareSelected);
  EXPECT_EQ(Utf8(shown().statusLine.text), row.status);
}

INSTANTIATE_TEST_SUITE_P(Presenter, StageTwo, ::testing::ValuesIn(kStageTwoRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusDisplay, AnUnlistedModelKeepsThePreviousSelection) {
  IdentifySample(DeviceKind::kEsc);
  // The device now reports a model the ESC list does not hold, and is
  // asked again (as after an upload).
  adapter.Attach(std::make_unique<sim::EscModel>(sim::VersionBytes{0x50, 0x42, 0x01, 0x00},
                                                 sim::VersionBytes{9, 9, 9, 9}));
  session.BeginUpload();
  session.ResumeAfterUpload();
  presenter.Tick();
  EXPECT_EQ(Utf8(session.identity().deviceModel), "Program Box");
  EXPECT_EQ(Utf8(shown().modelCombo.SelectedText()), "Tempest 60A");
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Tempest 60A");
  EXPECT_EQ(shown().firmwareCombo.entries.size(), 4u);
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), "");  // refilled; V1.0 no longer runs
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "Unknown Version");
}

// The other radio, or the same one again, starts over from a closed port.
struct RadioRow {
  const char* name;
  DeviceKind kind;
  std::string status;
};

void PrintTo(const RadioRow& row, std::ostream* out) { *out << row.name; }

class RadioClick : public StatusDisplay, public ::testing::WithParamInterface<RadioRow> {};

TEST_P(RadioClick, StartsOverFromAClosedPort) {
  const RadioRow& row = GetParam();
  IdentifySample(DeviceKind::kEsc);
  ASSERT_TRUE(adapter.portOpen());
  const unsigned starts = shown().pollTimer.starts;
  window.ClearLog();

  presenter.ChooseKind(row.kind);
  EXPECT_EQ(session.deviceKind(), row.kind);
  EXPECT_EQ(session.linkStage(), LinkStage::kClosed);
  EXPECT_FALSE(adapter.portOpen());
  EXPECT_EQ(shown().checkedRadio, row.kind);
  ExpectDisconnected(kRed, row.status);
  EXPECT_EQ(shown().pollTimer.starts, starts + 1);
  EXPECT_TRUE(shown().pollTimer.running);

  presenter.Tick();  // the next tick opens the port again
  EXPECT_TRUE(adapter.portOpen());
  EXPECT_EQ(session.linkStage(), LinkStage::kOpen);
}

const RadioRow kRadioRows[] = {
    {"OtherKind", DeviceKind::kBox, "Please Connect to Program Box"},
    {"SameKindAgain", DeviceKind::kEsc, "Please Connect to Program Box + ESC"},
};

INSTANTIATE_TEST_SUITE_P(Presenter, RadioClick, ::testing::ValuesIn(kRadioRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltaro
