// The desktop's worker for WindowHost::RunJob: one job at a time on a
// thread of its own. Whoever owns it waits for the last job by destroying
// it (or by Wait); a job never waits for the UI thread, so the wait ends.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace veltaro {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread() { Wait(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `job` on a new thread, after the previous job's thread has ended.
  void Run(std::function<void()> job);
  // Returns once the last job has ended.
  void Wait();
  // A job was started and has not returned yet.
  bool busy() const { return busy_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> busy_{false};
};

}  // namespace veltaro
