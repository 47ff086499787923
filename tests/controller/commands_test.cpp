// SELECT and UPDATE through the controller, the upload worker, and whole
// uploads from the shipped Firmware folder into the simulated devices.
#include <future>

#include <gtest/gtest.h>

#include "tests/controller/controller_fixture.h"

namespace veltaro {
namespace {

class Commands : public test::ControllerTest {
 protected:
  void SelectFirmware(const std::u16string& file) {
    ASSERT_TRUE(view.SelectEntry(kFirmwareCombo, file));
  }

  // Runs UPDATE and waits for its worker.
  UploadOutcome Update() {
    controller.OnUpdateClicked();
    return controller.WaitForUpload();
  }
};

TEST_F(Commands, SelectWithoutAModelChangesNothing) {
  controller.OnEscRadio();
  const auto labels = view.labels;
  controller.OnSelectClicked();
  EXPECT_EQ(view.labels, labels);
  EXPECT_TRUE(view.combos[kFirmwareCombo].empty());
}

TEST_F(Commands, SelectListsAnyModelsFirmwareWithoutADevice) {
  Identify(true);
  adapter.Unplug();
  controller.PollLink();  // the link drops; firmwareFile stays from the identification
  ASSERT_EQ(controller.linkStage.load(), kStageClosed);

  struct Case {
    std::u16string model;
    std::u16string preselected;
  };
  for (const Case& c : {Case{u"Crawler's 30A", u""},
                        Case{u"Tempest 60A", u"Tempest60A_V1_0"}}) {
    ASSERT_TRUE(view.SelectEntry(kModelCombo, c.model));
    controller.OnSelectClicked();
    EXPECT_EQ(view.labels[kModelLabel], c.model);
    EXPECT_EQ(view.combos[kFirmwareCombo].size(), 3u + (c.preselected.empty() ? 0 : 1));
    EXPECT_EQ(view.SelectedEntry(kFirmwareCombo), c.preselected);
  }
  EXPECT_EQ(view.status(), u"Please Connect to Program Box + ESC");  // untouched
}

TEST_F(Commands, UpdateWithoutAKindEndsAtOnceAndSilently) {
  Update();
  Update();  // accepted again
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.workerFinished, 2);
  EXPECT_EQ(controller.idle.load(), 1);
}

TEST_F(Commands, UpdateIsIgnoredWhileAnUploadRuns) {
  controller.OnEscRadio();  // not identified: the upload stops at its first check
  std::promise<void> closed;
  std::shared_future<void> closing = closed.get_future().share();
  std::promise<void> shown;
  view.whileMessageShown = [&] {
    shown.set_value();
    closing.wait();
  };
  controller.OnUpdateClicked();
  shown.get_future().wait();  // the box is open, the worker waits on it
  EXPECT_TRUE(controller.uploadRunning());
  controller.OnUpdateClicked();
  controller.PollLink();  // and ticks stay off the link
  closed.set_value();
  controller.WaitForUpload();
  view.whileMessageShown = nullptr;

  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, u"ESC Connection Error!");
  EXPECT_EQ(view.workerFinished, 1);
  EXPECT_FALSE(adapter.portOpen());

  EXPECT_EQ(controller.lastOutcome().result, UploadResult::kRefused);
  EXPECT_EQ(controller.lastOutcome().message, u"ESC Connection Error!");

  Update();  // a new worker after the last has ended
  EXPECT_EQ(view.messages.size(), 2u);
}

TEST_F(Commands, WholeUploadsShowTheNewFirmwareAfterwards) {
  struct Case {
    bool esc;
    std::u16string file, name, progress, complete;
  };
  const Case cases[] = {
      {true, u"Tempest60A_V1_2", u"V1.2", u"ESC Firmware Save \u2026. ",
       u"ESC Firmware Save complete"},
      {false, u"ProgramBox_V3_0", u"V3.0", u"Program Box Firmware Save \u2026. ",
       u"Program Box Firmware Save complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.esc ? "ESC" : "Program Box");
    Identify(c.esc);
    SelectFirmware(c.file);
    view.statusTexts.clear();
    const UploadOutcome outcome = Update();

    EXPECT_EQ(outcome.result, UploadResult::kCompleted);
    EXPECT_EQ(outcome.message, c.complete);
    EXPECT_GT(outcome.bytesTotal, 0u);
    EXPECT_EQ(outcome.bytesSent, outcome.bytesTotal);
    EXPECT_TRUE(view.messages.empty());
    ASSERT_GE(view.statusTexts.size(), 2u);
    EXPECT_EQ(view.statusTexts.front().substr(0, c.progress.size()), c.progress);
    EXPECT_EQ(view.statusTexts[view.statusTexts.size() - 2], c.progress + u"100%");
    EXPECT_EQ(view.status(), c.complete);
    EXPECT_TRUE(view.pollRunning);
    EXPECT_EQ(controller.refreshPending.load(), 1);

    controller.PollLink();  // the next good probe identifies the device again
    EXPECT_EQ(controller.firmwareName, c.name);
    EXPECT_EQ(view.labels[kFirmwareLabel], c.name);
    EXPECT_EQ(view.SelectedEntry(kFirmwareCombo), c.file);
    EXPECT_EQ(controller.refreshPending.load(), 0);
  }
}

// A front end's watcher hears every packet's bytes and may stop the upload
// between packets: no box, polling resumes, the device keeps what it got.
class StopAfter final : public UploadWatcher {
 public:
  explicit StopAfter(int packets) : packets_(packets) {}
  void Progress(std::uint32_t sent, std::uint32_t total) override {
    ++calls;
    EXPECT_GT(sent, lastSent);
    lastSent = sent;
    lastTotal = total;
  }
  bool StopRequested() override { return calls >= packets_; }
  int calls = 0;
  std::uint32_t lastSent = 0, lastTotal = 0;

 private:
  int packets_;
};

TEST_F(Commands, WatcherFollowsProgressAndStopsBetweenPackets) {
  Identify(true);
  SelectFirmware(u"Tempest60A_V1_2");
  StopAfter watcher(3);
  controller.uploadWatcher = &watcher;
  const UploadOutcome outcome = Update();

  EXPECT_EQ(outcome.result, UploadResult::kStopped);
  EXPECT_TRUE(outcome.message.empty());
  EXPECT_EQ(watcher.calls, 3);
  EXPECT_EQ(outcome.bytesSent, watcher.lastSent);
  EXPECT_EQ(outcome.bytesTotal, watcher.lastTotal);
  EXPECT_LT(outcome.bytesSent, outcome.bytesTotal);
  EXPECT_EQ(adapter.device()->packetsAccepted(), 3);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(view.pollRunning);
  EXPECT_EQ(controller.refreshPending.load(), 1);
}

TEST_F(Commands, LineHealthCountsWithoutChangingTheOutcome) {
  Identify(true);
  SelectFirmware(u"Tempest60A_V1_1");
  controller.link.health = {};
  // Two packets' echoes come back with a flipped first byte; one packet's
  // acknowledge is missing twice, so it is sent three times.
  adapter.SetEchoFault({sim::EchoFault::Kind::kCorrupted, 4, 2, 2});
  adapter.device()->faults.ack = {5, 2, sim::AckFault::Kind::kMissing};
  const UploadOutcome outcome = Update();

  EXPECT_EQ(outcome.result, UploadResult::kCompleted);
  EXPECT_EQ(controller.link.health.echoMismatches, 2);
  EXPECT_EQ(controller.link.health.retries, 2);
}

TEST_F(Commands, KindSwitchDuringAnUploadWaitsForItsEnd) {
  Identify(true);
  SelectFirmware(u"Tempest60A_V1_1");
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  adapter.device()->faults.replies = {sim::IgnoreCommand(0x39)};  // fails opening step 2
  view.whileMessageShown = [&] {
    reached.set_value();
    released.wait();
  };
  controller.OnUpdateClicked();
  reached.get_future().wait();
  controller.OnProgramBoxRadio();  // the operator switches while the box is open
  EXPECT_EQ(controller.deviceKind.load(), kKindEsc);
  release.set_value();
  controller.WaitForUpload();

  EXPECT_EQ(view.messages.at(0).text, u"Update Error: TX=0x39, TX Timeover!");
  EXPECT_EQ(controller.deviceKind.load(), kKindBox);
  EXPECT_EQ(controller.linkStage.load(), kStageClosed);
  EXPECT_EQ(view.status(), u"Please Connect to Program Box");
  EXPECT_TRUE(view.pollRunning);
}

}  // namespace
}  // namespace veltaro
