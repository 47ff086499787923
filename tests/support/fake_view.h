// A main window for controller tests: keeps what the controller shows, and
// runs the worker's pauses on the simulator's virtual clock.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/memory_dialog_view.h"
#include "sim/sim_adapter.h"

namespace veltaro::test {

struct ShownMessage {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon;
};

// The worker and the test may call the view from different threads, so the recorded values are
// written under `mutex_` where a lock is taken. The public fields can also be read directly,
// without the lock; do that only when no other thread can be calling the view, and use status() or
// statusCount() otherwise.
class FakeView : public MemoryDialogView {
 public:
  explicit FakeView(sim::SimulatedAdapter& clock) : clock_(clock) {}

  void SetStatusText(const std::u16string& text) override {
    std::lock_guard lock(mutex_);
    statusTexts.push_back(text);
  }
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageIcon icon) override {
    {
      // The inner block frees the lock before the callback runs. The callback may then call
      // status() or other locking methods, which would deadlock on this non-recursive mutex.
      std::lock_guard lock(mutex_);
      messages.push_back({text, caption, icon});
    }
    if (whileMessageShown) whileMessageShown();  // the operator has not closed it yet
  }
  void StartPollTimer(int periodMs) override {
    std::lock_guard lock(mutex_);
    pollRunning = true;
    pollPeriodMs = periodMs;
    // The counts tell a restarted timer from one that was never stopped, which the flag alone
    // cannot.
    ++pollStarts;
  }
  void StopPollTimer() override {
    std::lock_guard lock(mutex_);
    pollRunning = false;
    ++pollStops;
  }
  void WorkerFinished() override {
    std::lock_guard lock(mutex_);
    ++workerFinished;
  }
  void Pause(int milliseconds) override { clock_.Advance(std::chrono::milliseconds(milliseconds)); }
  std::u16string ApplicationName() const override { return u"VeltaroPCLink"; }
  void PortOpenRefused(const std::u16string& portName, int osError) override {
    refusedPorts.push_back({portName, osError});
  }

  std::u16string status() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, or an empty string before the first text.
    return statusTexts.empty() ? u"" : statusTexts.back();
  }
  std::size_t statusCount() const {
    std::lock_guard lock(mutex_);
    return statusTexts.size();
  }

  std::function<void()> whileMessageShown;
  std::vector<std::u16string> statusTexts;
  std::vector<ShownMessage> messages;
  std::vector<std::pair<std::u16string, int>> refusedPorts;  // PortOpenRefused, in order
  bool pollRunning = false;
  int pollPeriodMs = 0;
  int pollStarts = 0;
  int pollStops = 0;
  int workerFinished = 0;

 private:
  sim::SimulatedAdapter& clock_;
  mutable std::mutex mutex_;
};

}  // namespace veltaro::test
