/*
 * Reads the machine's monotonic clock and blocks the calling thread to wait, through one shared
 * object that is built on first use.
 */
#include <thread>

#include "core/session_clock.h"

namespace veltaro {
namespace {

class SteadyClock final : public SessionClock {
 public:
  std::chrono::nanoseconds Now() override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
  void Sleep(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

SessionClock& SteadySessionClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace veltaro
