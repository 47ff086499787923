// SELECT and UPDATE through the presenter on the virtual clock: the lists,
// refusals while polling goes on, whole uploads with their progress, the
// pause and the new firmware afterwards, failures and their boxes, and a
// device-kind switch that waits for the upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "link/device_commands.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using test::Entries;
using test::milliseconds;
using test::Utf8;
using Strings = std::vector<std::string>;

class Commands : public test::PresenterTest {
 protected:
  void SetUp() override { Start(); }

  // Runs the window until the upload has ended (box closed by the
  // operator, or pause over).
  void RunUpload() {
    ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); }))
        << "the upload did not end";
  }
};

// ---- SELECT ---------------------------------------------------------------------------

TEST_F(Commands, SelectWithoutAModelChangesNothing) {
  adapter.Unplug();
  presenter.ChooseKind(DeviceKind::kEsc);
  const WindowState before = shown();
  presenter.Select();
  EXPECT_EQ(shown(), before);
}

TEST_F(Commands, SelectListsAnyModelsFirmwareWithoutADevice) {
  adapter.Attach(sim::MakeSampleEsc());
  adapter.Unplug();
  presenter.ChooseKind(DeviceKind::kEsc);
  const WindowState before = shown();

  PickModel(u"Crawler's 30A");
  presenter.Select();
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Crawler's 30A");
  EXPECT_EQ(Entries(shown().firmwareCombo),
            (Strings{"Crawlers30A_V1_0", "Crawlers30A_V1_1", "Crawlers30A_V1_2"}));
  EXPECT_EQ(shown().firmwareCombo.selected, kNoSelection);  // nothing identified yet
  // Neither the lamps, the status line nor the link are touched.
  EXPECT_EQ(shown().adapterLamp, before.adapterLamp);
  EXPECT_EQ(shown().deviceLamp, before.deviceLamp);
  EXPECT_EQ(shown().firmwareLabel, before.firmwareLabel);
  EXPECT_EQ(shown().statusLine, before.statusLine);
  EXPECT_EQ(backend.openCalls, 0);

  // Identified once, then gone: the running file is still preselected.
  adapter.Plug();
  presenter.Tick();
  presenter.Tick();
  adapter.Unplug();
  presenter.Tick();
  ASSERT_EQ(session.linkStage(), LinkStage::kClosed);
  struct Case {
    std::u16string model;
    std::size_t files;
    std::string preselected;
  };
  for (const Case& c : {Case{u"Crawler's 30A", 3, ""}, Case{u"Tempest 60A", 4, "Tempest60A_V1_0"}}) {
    PickModel(c.model);
    presenter.Select();
    EXPECT_EQ(Utf8(shown().modelLabel.text), Utf8(c.model));
    EXPECT_EQ(shown().firmwareCombo.entries.size(), c.files);
    EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), c.preselected);
  }
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box + ESC");
}

TEST_F(Commands, PickingEntriesChangesNothingUntilSelect) {
  IdentifySample(DeviceKind::kEsc);
  const Strings firmware = Entries(shown().firmwareCombo);
  PickModel(u"Drift Pro 80A");
  PickFirmware(u"Tempest60A_V1_1");
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Tempest 60A");
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.0");
  EXPECT_EQ(Entries(shown().firmwareCombo), firmware);
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), "Tempest60A_V1_1");

  presenter.Select();  // now the picked model counts
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Drift Pro 80A");
  EXPECT_EQ(Entries(shown().firmwareCombo),
            (Strings{"DriftPro80A_V2_0", "DriftPro80A_V2_1", "DriftPro80A_V2_2_Beta"}));
}

// ---- UPDATE refused before the link is touched -------------------------------------------

TEST_F(Commands, UpdateWithoutAKindEndsAtOnceAndSilently) {
  for (int press = 0; press < 2; ++press) {
    presenter.Update();
    EXPECT_FALSE(presenter.uploadRunning());  // a second press is accepted
  }
  window.Settle();
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(window.jobs, 0);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select a Device");
  EXPECT_TRUE(shown().pollTimer.running);
}

// The shipped catalogue with a Firmware folder of images that cannot be sent.
class ScratchFolder {
 protected:
  ScratchFolder() {
    fs::copy_file(fs::path(test::BinDir()) / "ProductData.db", scratch.Path() / "ProductData.db");
    fs::create_directory(firmware);
    fs::copy_file(fs::path(test::BinDir()) / "Firmware" / "Tempest60A_V1_2.eup", firmware / "Tempest60A_V1_2.eup");
    std::ofstream(firmware / "Tempest60A_V1_1.eup");                  // empty
    fs::create_directory(firmware / "Tempest60A_V1_0.eup");          // not a file
    std::ofstream(firmware / "ProgramBox_V2_2.xup") << "0003GZ0102";  // not hex pairs
    fs::copy_file(fs::path(test::BinDir()) / "Firmware" / "ProgramBox_V2_3.xup", firmware / "ProgramBox_V2_3.xup");
  }
  testing::ScratchDir scratch;
  const fs::path firmware = scratch.Path() / "Firmware";
};

struct RefusalRow {
  const char* name;
  DeviceKind kind;
  bool identified;
  std::u16string file;  // empty: no entry picked
  std::string text, caption;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class Refusal : public ScratchFolder,
                public test::PresenterTest,
                public ::testing::WithParamInterface<RefusalRow> {
 public:
  Refusal() : PresenterTest(scratch.Path()) {}
  void SetUp() override { Start(); }
};

TEST_P(Refusal, ABoxWithTheErrorIconWhilePollingGoesOn) {
  const RefusalRow& row = GetParam();
  if (row.identified) {
    IdentifySample(row.kind);
  } else {
    adapter.Attach(row.kind == DeviceKind::kEsc ? std::unique_ptr<sim::Device>(sim::MakeSampleEsc())
                                                : sim::MakeSampleBox());
    presenter.ChooseKind(row.kind);
    presenter.Tick();  // open, not identified
  }
  presenter.SelectFirmwareEntry(kNoSelection);
  if (!row.file.empty()) PickFirmware(row.file);
  window.boxOpenFor.reset();  // the test closes the box
  window.ClearLog();
  const std::size_t writes = adapter.writes().size();

  presenter.Update();
  window.Settle();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(window.boxes[0].text), row.text);
  EXPECT_EQ(Utf8(window.boxes[0].caption), row.caption);
  EXPECT_EQ(window.boxes[0].icon, MessageIcon::kError);
  EXPECT_TRUE(shown().pollTimer.running);  // the poll timer never stopped
  EXPECT_EQ(window.jobs, 0);

  // While the box is up: UPDATE is ignored, and ticks wait for the box.
  presenter.Update();
  window.RunFor(milliseconds(1000));
  EXPECT_GE(window.ticks, 3);
  EXPECT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(adapter.writes().size(), writes);
  EXPECT_TRUE(presenter.uploadRunning());

  presenter.BoxClosed();
  EXPECT_FALSE(presenter.uploadRunning());
  EXPECT_FALSE(session.refreshPending());
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_EQ(window.Find("poll: stop"), -1);
  presenter.Update();  // accepted again
  EXPECT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[1].text, window.boxes[0].text);
  EXPECT_NE(window.boxes[1].serial, window.boxes[0].serial);
}

const RefusalRow kRefusals[] = {
    {"EscNotIdentified", DeviceKind::kEsc, false, u"", "ESC Connection Error!", "Veltaro Racing PC Link"},
    {"EscNoFirmwareSelected", DeviceKind::kEsc, true, u"", "Please select a ESC firmware version!",
     "Veltaro Racing PC Link"},
    {"BoxNotIdentified", DeviceKind::kBox, false, u"", "Program Box Connection Error!",
     "Veltaro Racing PC Link"},
    {"BoxNoFirmwareSelected", DeviceKind::kBox, true, u"",
     "Please select a Program Box firmware version!", "Veltaro Racing PC Link"},
    {"EscFileMissing", DeviceKind::kEsc, true, u"Tempest60A_V1_3_Beta",
     "The firmware file does not exist!", "Veltaro Racing PC Link"},
    {"EscNotAFile", DeviceKind::kEsc, true, u"Tempest60A_V1_0", "Read File Error!",
     "Veltaro Racing PC Link"},
    // The one box captioned with the application's name.
    {"EscFileEmpty", DeviceKind::kEsc, true, u"Tempest60A_V1_1", "The file is empty!", "VeltaroPCLink"},
    {"BoxFileMissing", DeviceKind::kBox, true, u"ProgramBox_V3_0", "The firmware file does not exist!",
     "Veltaro Racing PC Link"},
    {"BoxFormatError", DeviceKind::kBox, true, u"ProgramBox_V2_2",
     "Update Error: Update file format error!", "Veltaro Racing PC Link"},
};

INSTANTIATE_TEST_SUITE_P(Presenter, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whole uploads --------------------------------------------------------------------------

struct UploadRow {
  const char* name;
  DeviceKind kind;
  std::u16string file;
  std::string newName, progressPrefix, complete, selectText;
};

void PrintTo(const UploadRow& row, std::ostream* out) { *out << row.name; }

const UploadRow kUploads[] = {
    {"ESC", DeviceKind::kEsc, u"Tempest60A_V1_2", "V1.2", "ESC Firmware Save \u2026. ",
     "ESC Firmware Save complete", "Please Select ESC Firmware"},
    {"ProgramBox", DeviceKind::kBox, u"ProgramBox_V3_0", "V3.0", "Program Box Firmware Save \u2026. ",
     "Program Box Firmware Save complete", "Please Select Program Box Firmware"},
};

// Empty when `texts` climbs through progress texts of `prefix` (each a
// higher percentage, none 0, the last 100) and ends with `complete`.
std::string ProgressProblem(const std::vector<std::u16string>& texts, const std::string& prefix,
                            const std::string& complete) {
  if (texts.size() < 3) return "too few texts";
  if (Utf8(texts.back()) != complete) return "last text: " + Utf8(texts.back());
  int last = 0;
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    const std::string text = Utf8(texts[i]);
    if (text.rfind(prefix, 0) != 0 || text.back() != '%') return "not a progress text: " + text;
    const int percent = std::stoi(text.substr(prefix.size()));
    if (percent <= last || percent > 100) return "out of order: " + text;
    last = percent;
  }
  return last == 100 ? "" : "no 100%";
}

class WholeUpload : public Commands, public ::testing::WithParamInterface<UploadRow> {};

TEST_P(WholeUpload, ProgressCompletionPauseAndTheNewFirmwareAfterwards) {
  const UploadRow& row = GetParam();
  IdentifySample(row.kind);
  const std::string oldName = Utf8(shown().firmwareLabel.text);
  PickFirmware(row.file);
  window.ClearLog();
  // Every state drawn while the upload holds the link has timer 1 stopped.
  bool tickingDuringTransfer = false;
  window.onEveryState = [&](const WindowState& state) {
    if (session.uploading() && state.pollTimer.running) tickingDuringTransfer = true;
  };

  presenter.Update();
  // Timer 1 is stopped, and drawn so, before the job touches the link.
  ASSERT_EQ(window.log, (Strings{"poll: stop", "job"}));
  EXPECT_TRUE(session.uploading());
  RunUpload();

  EXPECT_TRUE(window.boxes.empty());
  EXPECT_FALSE(tickingDuringTransfer);
  EXPECT_EQ(ProgressProblem(window.statusTexts, row.progressPrefix, row.complete), "");
  // The completion text stays 2000 ms before polling resumes.
  const int complete = window.Find("status: " + row.complete);
  const int pause = window.Find("pause: start 2000", complete);
  const int resumed = window.Find("poll: start 300", complete);
  ASSERT_GE(complete, 0);
  ASSERT_GT(pause, complete);
  ASSERT_GT(resumed, pause);
  EXPECT_EQ(window.logAt[resumed] - window.logAt[complete], milliseconds(2000));
  EXPECT_TRUE(session.refreshPending());
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), oldName);  // until the next tick

  presenter.Tick();  // the device is identified again
  EXPECT_EQ(adapter.device()->firmwareUpdates(), 1);
  EXPECT_FALSE(session.refreshPending());
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), row.newName);
  EXPECT_EQ(shown().firmwareCombo.SelectedText(), row.file);
  EXPECT_EQ(Utf8(shown().statusLine.text), row.selectText);
  EXPECT_EQ(shown().deviceLamp, kBitmapLampGreen);
}

INSTANTIATE_TEST_SUITE_P(Presenter, WholeUpload, ::testing::ValuesIn(kUploads),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Failures after the timer stopped -------------------------------------------------------

TEST_F(Commands, AFailureShowsItsBoxWithPollingStoppedAndResumesAfterIt) {
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_1");
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscOpening[1].command)};
  window.boxOpenFor.reset();
  window.ClearLog();

  presenter.Update();
  window.Settle();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(window.boxes[0].text), "Update Error: TX=0x39, TX Timeover!");
  EXPECT_EQ(Utf8(window.boxes[0].caption), "Veltaro Racing PC Link");
  EXPECT_EQ(window.boxes[0].icon, MessageIcon::kNone);
  EXPECT_FALSE(shown().pollTimer.running);
  EXPECT_TRUE(presenter.uploadRunning());
  // The status line keeps what it showed; UPDATE and ticks wait.
  EXPECT_TRUE(window.statusTexts.empty());
  const std::size_t writes = adapter.writes().size();
  presenter.Update();
  presenter.Tick();
  EXPECT_EQ(window.jobs, 1);
  EXPECT_EQ(adapter.writes().size(), writes);

  presenter.BoxClosed();
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_EQ(window.log.back(), "poll: start 300");
  EXPECT_TRUE(session.refreshPending());
  EXPECT_FALSE(presenter.uploadRunning());

  presenter.Tick();  // identified again, still the old firmware
  EXPECT_FALSE(session.refreshPending());
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.0");
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), "Tempest60A_V1_0");

  adapter.device()->faults.replies.clear();
  PickFirmware(u"Tempest60A_V1_1");
  presenter.Update();
  RunUpload();
  EXPECT_EQ(window.jobs, 2);
  EXPECT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(shown().statusLine.text), "ESC Firmware Save complete");
  presenter.Tick();
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.1");
}

struct FailureRow {
  const char* name;
  void (*arrange)(sim::SimulatedAdapter&);
  std::string text;
  MessageIcon icon;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class Failure : public Commands, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(Failure, BoxTextAndIcon) {
  const FailureRow& row = GetParam();
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_2");
  row.arrange(adapter);
  presenter.Update();
  RunUpload();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(window.boxes[0].text), row.text);
  EXPECT_EQ(Utf8(window.boxes[0].caption), "Veltaro Racing PC Link");
  EXPECT_EQ(window.boxes[0].icon, row.icon);
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_TRUE(session.refreshPending());
}

const FailureRow kFailures[] = {
    // 0xFD passes the probe but not the first opening step.
    {"OpeningStepOne",
     [](sim::SimulatedAdapter& a) {
       a.device()->faults.replies = {sim::ReplaceAnswer(cmd::kEscOpening[0].command, {0xFD})};
     },
     "Update Error: TX=0xd6, TX Timeover!", MessageIcon::kNone},
    {"OpeningStepThree",
     [](sim::SimulatedAdapter& a) {
       a.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscOpening[2].command)};
     },
     "Update Error: TX=0x31, TX Timeover!", MessageIcon::kNone},
    {"NoAcknowledge",
     [](sim::SimulatedAdapter& a) { a.device()->faults.ack = {2, 4, sim::AckFault::Kind::kMissing}; },
     "Update Error: Data transfer no ack!", MessageIcon::kNone},
    {"EchoBroken",
     [](sim::SimulatedAdapter& a) { a.SetEchoFault({sim::EchoFault::Kind::kMissing, 0, -1, 2}); },
     "Update Error: Data transfer error!", MessageIcon::kNone},
};

INSTANTIATE_TEST_SUITE_P(Presenter, Failure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Echoes that come back altered and acknowledges that come late cost
// retries; the window still shows a completed upload, and the line's
// health counts what happened.
TEST_F(Commands, LineFaultsCostRetriesNotTheUpload) {
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_1");
  session.link().health = {};
  // Two packets' echoes come back with a flipped first byte; one packet's
  // acknowledge is missing twice, so it is sent three times.
  adapter.SetEchoFault({sim::EchoFault::Kind::kCorrupted, 4, 2, 2});
  adapter.device()->faults.ack = {5, 2, sim::AckFault::Kind::kMissing};
  presenter.Update();
  RunUpload();
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(Utf8(window.statusTexts.back()), "ESC Firmware Save complete");
  EXPECT_EQ(session.link().health.echoMismatches, 2);
  EXPECT_EQ(session.link().health.retries, 2);
}

// An ESC image read again after the opening sequence, and gone by then:
// the error icon, and polling resumes after the box.
class ImageGone : public ScratchFolder, public test::PresenterTest {
 public:
  ImageGone() : PresenterTest(scratch.Path()) {}
  void SetUp() override { Start(); }
};

TEST_F(ImageGone, BetweenTheChecksAndTheTransfer) {
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_2");
  window.jobsHeld = true;
  presenter.Update();
  ASSERT_EQ(window.heldJobs(), 1u);
  fs::remove(firmware / "Tempest60A_V1_2.eup");
  window.jobsHeld = false;
  ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); }));
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(window.boxes[0].text), "Read File Error!");
  EXPECT_EQ(window.boxes[0].icon, MessageIcon::kError);
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_TRUE(session.refreshPending());
}

// ---- One upload at a time, and a kind switch that waits for it --------------------------------

TEST_F(Commands, DuringTheTransferTicksAndUpdatesLeaveTheLinkAlone) {
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_2");
  window.jobsHeld = true;
  presenter.Update();
  const std::size_t writes = adapter.writes().size();
  presenter.Tick();  // a tick already due when the timer stopped
  presenter.Update();
  EXPECT_EQ(adapter.writes().size(), writes);
  EXPECT_EQ(window.heldJobs(), 1u);
  window.jobsHeld = false;
  RunUpload();
  EXPECT_EQ(window.jobs, 1);
}

TEST_F(Commands, AKindSwitchDuringAnUploadWaitsForItsEnd) {
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_1");
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscOpening[1].command)};
  window.boxOpenFor.reset();
  presenter.Update();
  window.Settle();
  ASSERT_EQ(window.boxes.size(), 1u);

  presenter.ChooseKind(DeviceKind::kBox);  // the operator switches while the box is up
  EXPECT_EQ(session.deviceKind(), DeviceKind::kEsc);
  EXPECT_EQ(shown().checkedRadio, DeviceKind::kBox);  // the radio shows the choice
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select ESC Firmware");

  presenter.BoxClosed();
  EXPECT_EQ(session.deviceKind(), DeviceKind::kBox);
  EXPECT_EQ(session.linkStage(), LinkStage::kClosed);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box");
  EXPECT_EQ(Entries(shown().modelCombo), (Strings{"Program Box", "Program Box II"}));
  EXPECT_TRUE(shown().pollTimer.running);
}

TEST_F(Commands, AKindSwitchDuringThePauseComesAfterIt) {
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_2");
  presenter.Update();
  ASSERT_TRUE(window.RunUntil([this] { return shown().pauseTimer.running; }));
  presenter.ChooseKind(DeviceKind::kBox);
  EXPECT_EQ(Utf8(shown().statusLine.text), "ESC Firmware Save complete");
  RunUpload();
  EXPECT_EQ(session.deviceKind(), DeviceKind::kBox);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box");
}

// ---- Closing the window -------------------------------------------------------------------------

TEST_F(Commands, CloseWithoutAnUploadEndsAtOnce) {
  EXPECT_TRUE(presenter.Close());
  EXPECT_TRUE(shown().ended);
  EXPECT_FALSE(shown().pollTimer.running);
  window.RunFor(milliseconds(1000));
  EXPECT_EQ(window.ticks, 0);
}

// Closing while the upload runs, waits on its box or pauses: the window
// stays until the upload has ended, then ends with timer 1 stopped.
struct CloseRow {
  const char* name;
  bool fails;
  bool closeWhileTransferring;
};

void PrintTo(const CloseRow& row, std::ostream* out) { *out << row.name; }

class CloseDuringUpload : public Commands, public ::testing::WithParamInterface<CloseRow> {};

TEST_P(CloseDuringUpload, EndsWhenTheUploadHas) {
  const CloseRow& row = GetParam();
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_2");
  if (row.fails) adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscOpening[1].command)};
  window.boxOpenFor = milliseconds(5000);
  window.jobsHeld = row.closeWhileTransferring;
  presenter.Update();
  if (row.closeWhileTransferring) {
    EXPECT_FALSE(presenter.Close());
    window.jobsHeld = false;
  } else {
    // Up to the box, or to the pause.
    ASSERT_TRUE(window.RunUntil([this] { return shown().box || shown().pauseTimer.running; }));
    EXPECT_FALSE(presenter.Close());
    EXPECT_FALSE(presenter.Close());  // Escape as well
  }
  EXPECT_FALSE(shown().ended);
  ASSERT_TRUE(window.RunUntil([this] { return shown().ended; }));
  EXPECT_FALSE(presenter.uploadRunning());
  EXPECT_FALSE(shown().pollTimer.running);
  EXPECT_EQ(window.boxes.size(), row.fails ? 1u : 0u);
  EXPECT_EQ(window.jobs, 1);
}

// While the window waits for the transfer to end, the status line says so,
// beside the progress.
TEST_F(Commands, ClosingDuringTheTransferIsToldOnTheStatusLine) {
  IdentifySample(DeviceKind::kEsc);
  PickFirmware(u"Tempest60A_V1_2");
  window.jobsHeld = true;
  presenter.Update();
  window.ClearLog();
  EXPECT_FALSE(presenter.Close());
  EXPECT_EQ(Utf8(shown().statusLine.text), "The window closes when the update has ended.");
  window.jobsHeld = false;
  ASSERT_TRUE(window.RunUntil([this] { return shown().ended; }));
  const std::vector<std::u16string>& texts = window.statusTexts;
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(Utf8(texts[1]), "ESC Firmware Save \u2026. 1% \u2013 The window closes when the update has ended.");
  EXPECT_EQ(Utf8(texts[texts.size() - 2]),
            "ESC Firmware Save \u2026. 100% \u2013 The window closes when the update has ended.");
  EXPECT_EQ(Utf8(texts.back()), "ESC Firmware Save complete");
}

const CloseRow kCloseRows[] = {
    {"WhileItsBoxIsUp", true, false},
    {"DuringThePause", false, false},
    {"DuringTheTransfer", true, true},
};

INSTANTIATE_TEST_SUITE_P(Presenter, CloseDuringUpload, ::testing::ValuesIn(kCloseRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltaro
