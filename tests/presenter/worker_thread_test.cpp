// The desktop's way of running the upload job: WorkerThread runs it on a
// thread of its own, and its reports reach the presenter only through the
// host's queue to the UI thread (here the test's thread).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "presenter/worker_thread.h"
#include "tests/presenter/virtual_window.h"

namespace veltaro {
namespace {

using test::Utf8;

// A host whose UI thread is the test's: posted calls wait in a queue the
// test drains; jobs run on a WorkerThread.
class ThreadedHost final : public WindowHost {
 public:
  void StateChanged() override {
    if (std::this_thread::get_id() != uiThread) offUiThread = true;
    ++changes;
  }
  void Post(std::function<void()> call) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
    posted_.notify_one();
  }
  void RunJob(std::function<void()> job) override {
    worker.Run([this, job = std::move(job)] {
      jobThread = std::this_thread::get_id();
      job();
    });
  }
  // Delivers posted calls on this thread until `done()`.
  void DeliverUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> call;
      {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [this] { return !queue_.empty(); });
        call = std::move(queue_.front());
        queue_.pop_front();
      }
      call();
    }
  }

  const std::thread::id uiThread = std::this_thread::get_id();
  std::thread::id jobThread;
  bool offUiThread = false;
  int changes = 0;
  WorkerThread worker;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

TEST(WorkerThread, AWholeUploadReportsOnTheUiThread) {
  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend(adapter);
  test::SimClock clock(adapter);
  Session session(backend, test::BinDir(), clock);
  ThreadedHost host;
  MainWindowPresenter presenter(session, host, u"VeltaroPCLink");
  ASSERT_TRUE(presenter.Start());
  adapter.Attach(sim::MakeSampleEsc());
  presenter.ChooseKind(DeviceKind::kEsc);
  presenter.Tick();
  presenter.Tick();
  ASSERT_EQ(session.linkStage(), LinkStage::kIdentified);
  const auto& files = presenter.state().firmwareCombo.entries;
  presenter.SelectFirmwareEntry(
      static_cast<int>(std::find(files.begin(), files.end(), u"Tempest60A_V1_2") - files.begin()));

  presenter.Update();
  host.DeliverUntil([&] { return presenter.state().pauseTimer.running; });
  host.worker.Wait();
  EXPECT_NE(host.jobThread, host.uiThread);
  EXPECT_FALSE(host.worker.busy());
  EXPECT_FALSE(host.offUiThread);
  EXPECT_EQ(Utf8(presenter.state().statusLine.text), "ESC Firmware Save complete");
  EXPECT_GT(presenter.state().statusLine.writes, 3u);  // progress came through the queue

  presenter.PauseElapsed();
  EXPECT_FALSE(presenter.uploadRunning());
  EXPECT_TRUE(presenter.state().pollTimer.running);
  presenter.Tick();
  EXPECT_EQ(Utf8(presenter.state().firmwareLabel.text), "V1.2");
}

TEST(WorkerThread, RunsJobsOneAfterAnotherAndWaitsForTheLast) {
  WorkerThread worker;
  std::vector<int> order;
  std::mutex mutex;
  for (int i = 0; i < 3; ++i) {
    worker.Run([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
  }
  worker.Wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(worker.busy());
}

}  // namespace
}  // namespace veltaro
