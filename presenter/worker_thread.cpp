/*
 * Runs one job at a time; Run joins first, since assigning over a joinable std::thread terminates
 * the program.
 */
#include "presenter/worker_thread.h"

#include <utility>

namespace veltaro {

void WorkerThread::Run(std::function<void()> job) {
  Wait();
  busy_ = true;
  thread_ = std::thread([this, job = std::move(job)] {
    job();
    busy_ = false;
  });
}

void WorkerThread::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace veltaro
