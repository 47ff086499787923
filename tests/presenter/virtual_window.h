// A window that exists only as the presenter's state, run on the
// simulator's virtual clock: its two timers fire at virtual times, posted
// calls and the upload job run on the test's thread (the job as a worker
// would, blocking on the virtual line), and an operator closes each box
// after a chosen virtual time, or leaves it to the test. Everything the
// window would draw is kept as a log in the order a front end draws it.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "presenter/main_window_presenter.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "tests/support/bin_dir.h"

namespace veltaro::test {

using std::chrono::milliseconds;

// The session's waits move the simulator's clock on.
class SimClock final : public SessionClock {
 public:
  explicit SimClock(sim::SimulatedAdapter& adapter) : adapter_(adapter) {}
  std::chrono::nanoseconds Now() override { return adapter_.Now(); }
  void Sleep(std::chrono::nanoseconds duration) override { adapter_.Advance(duration); }

 private:
  sim::SimulatedAdapter& adapter_;
};

// UTF-8 for test output.
std::string Utf8(std::u16string_view text);

class VirtualWindow final : public WindowHost {
 public:
  explicit VirtualWindow(sim::SimulatedAdapter& clock) : clock_(clock) {}
  void Attach(MainWindowPresenter& presenter) { presenter_ = &presenter; }

  // ---- WindowHost ----
  void StateChanged() override;
  void Post(std::function<void()> call) override { posted_.push_back(std::move(call)); }
  void RunJob(std::function<void()> job) override;

  // Runs the window for `duration` of virtual time.
  void RunFor(milliseconds duration);
  // Runs until `done()` holds (checked between events); false when
  // `limit` of virtual time passed first.
  bool RunUntil(const std::function<bool()>& done, milliseconds limit = milliseconds(120000));
  // Delivers what is due now (posted calls, the job, a box the operator
  // closes at once), without letting time pass for the timers.
  void Settle();

  const WindowState& state() const { return presenter_->state(); }

  // How long the operator leaves a box up; unset: until the test calls
  // BoxClosed itself.
  std::optional<milliseconds> boxOpenFor = milliseconds(0);
  // How the operator answers a question box (Yes/No) when closing it.
  bool answerYes = false;
  // Runs once when a box comes up, before the operator closes it.
  std::function<void(const MessageBoxState&)> whileBoxUp;
  // Runs at every StateChanged: an invariant the window must keep.
  std::function<void(const WindowState&)> onEveryState;

  // What the window drew, in order, one entry per change:
  //   "status: <text>", "model label: <text>", "firmware label: <text>",
  //   "adapter lamp: <id>", "device lamp: <id>", "poll: start <ms>",
  //   "poll: stop", "pause: start <ms>", "pause: stop",
  //   "box: <text> | <caption> | <error|information|question|plain>",
  //   "box closed", "job",
  //   "ended".
  std::vector<std::string> log;
  std::vector<std::chrono::nanoseconds> logAt;  // the virtual time of each entry
  // The index of the first entry equal to `entry` at or after `from`; -1: none.
  int Find(const std::string& entry, int from = 0) const;
  void ClearLog() {
    log.clear();
    logAt.clear();
    statusTexts.clear();
  }
  std::vector<MessageBoxState> boxes;  // every box shown
  std::vector<std::u16string> statusTexts;  // every write of the status line
  int ticks = 0;    // timer 1 expiries delivered
  int jobs = 0;     // upload jobs run
  bool jobsHeld = false;  // keep jobs queued until the test runs them (RunHeldJob)
  // Runs the job the window holds; false when there is none.
  bool RunHeldJob();
  // Forgets the job the window holds, as if it had never run.
  void DropHeldJob() { jobs_.clear(); }
  std::size_t heldJobs() const { return jobs_.size(); }

 private:
  void Log(std::string entry) {
    log.push_back(std::move(entry));
    logAt.push_back(Now());
  }
  void Draw(const WindowState& before, const WindowState& now);
  // Runs what is due at the current time; true when something ran.
  bool RunDue();
  std::chrono::nanoseconds Now() const { return clock_.Now(); }

  sim::SimulatedAdapter& clock_;
  MainWindowPresenter* presenter_ = nullptr;
  WindowState drawn_;
  std::deque<std::function<void()>> posted_;
  std::deque<std::function<void()>> jobs_;
  std::optional<std::chrono::nanoseconds> pollDue_;
  std::optional<std::chrono::nanoseconds> pauseDue_;
  std::optional<std::chrono::nanoseconds> boxCloseAt_;
  unsigned boxShown_ = 0;
};

// The presenter over a session over the simulated adapter, in a virtual
// window, with the shipped catalogue and Firmware folder.
class PresenterTest : public ::testing::Test {
 public:
  // `folder` plays the executable's folder: its catalogue and Firmware.
  // `feed`: the window menu's feed item's client; none: no such item.
  explicit PresenterTest(std::filesystem::path folder = BinDir(),
                         std::shared_ptr<FeedClient> feed = nullptr)
      : exeDir(std::move(folder)), feedClient(std::move(feed)) {
    window.Attach(presenter);
  }

  // Starts the window; the start must succeed.
  void Start() {
    ASSERT_TRUE(presenter.Start());
    window.Settle();
  }
  // Puts `device` on the line, chooses `kind` and ticks until identified.
  void Identify(DeviceKind kind, std::unique_ptr<sim::Device> device) {
    adapter.Attach(std::move(device));
    presenter.ChooseKind(kind);
    window.Settle();
    presenter.Tick();
    presenter.Tick();
    window.Settle();
    ASSERT_EQ(session.linkStage(), LinkStage::kIdentified);
  }
  void IdentifySample(DeviceKind kind) {
    if (kind == DeviceKind::kEsc) {
      Identify(kind, sim::MakeSampleEsc());
    } else {
      Identify(kind, sim::MakeSampleBox());
    }
  }
  // Picks the firmware entry `file`, as the operator does in the list.
  void PickFirmware(const std::u16string& file) { Pick(false, file); }
  void PickModel(const std::u16string& model) { Pick(true, model); }

  const WindowState& shown() const { return presenter.state(); }

  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  SimClock clock{adapter};
  std::filesystem::path exeDir;
  Session session{backend, exeDir, clock};
  VirtualWindow window{adapter};
  std::shared_ptr<FeedClient> feedClient;
  MainWindowPresenter presenter{session, window, u"VeltaroPCLink", feedClient};

 private:
  void Pick(bool model, const std::u16string& text);
};

// The entries of a list as UTF-8, for readable comparisons.
std::vector<std::string> Entries(const ComboState& combo);

}  // namespace veltaro::test
