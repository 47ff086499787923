// A Session over the simulated adapter, waiting on the simulator's virtual
// clock, with the shipped catalogue open.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/session.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "tests/support/bin_dir.h"
#include "core/supervision_timing.h"
#include "tests/support/row_name.h"

namespace veltaro::test {

// The session's waits move the simulator's clock on.
class SimClock final : public SessionClock {
 public:
  explicit SimClock(sim::SimulatedAdapter& adapter) : adapter_(adapter) {}
  std::chrono::nanoseconds Now() override { return adapter_.Now(); }
  void Sleep(std::chrono::nanoseconds duration) override {
    ++sleeps;
    adapter_.Advance(duration);
  }
  int sleeps = 0;

 private:
  sim::SimulatedAdapter& adapter_;
};

// The command-line tool's limits: three seconds, a tick per poll period.
inline WaitLimits ToolLimits(const std::atomic<bool>* stop = nullptr) {
  return {.within = std::chrono::milliseconds(3000),
          .period = std::chrono::milliseconds(kPollPeriodMs),
          .stop = stop};
}

class SessionTest : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_EQ(session.OpenCatalogue(), CatalogOpenResult::kOk); }

  // Puts a sample device of `kind` on the line, selects the kind and ticks
  // until the device is identified.
  void IdentifySample(DeviceKind kind) {
    if (kind == DeviceKind::kEsc) {
      adapter.Attach(sim::MakeSampleEsc());
    } else {
      adapter.Attach(sim::MakeSampleBox());
    }
    ASSERT_TRUE(session.SelectKind(kind));
    session.Tick();
    session.Tick();
    ASSERT_EQ(session.linkStage(), LinkStage::kIdentified);
  }

  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  SimClock clock{adapter};
  Session session{backend, std::filesystem::path(BinDir()), clock};
};

}  // namespace veltaro::test
