// The time the session waits by between ticks of its own loops (Identify,
// Verify, the pause after a completed upload). The tools use the steady
// clock; tests hand in the simulator's virtual clock, so that waiting for a
// device costs no real time.
#pragma once

#include <chrono>

namespace veltaro {

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  // Time since any fixed start; only differences are used.
  virtual std::chrono::nanoseconds Now() = 0;
  // Returns once `duration` has passed on this clock.
  virtual void Sleep(std::chrono::nanoseconds duration) = 0;
};

// The steady clock of the machine, with a real sleep.
SessionClock& SteadySessionClock();

}  // namespace veltaro
