// A controller over the simulated adapter (virtual clock) and a fake window,
// with the shipped catalogue open.
#pragma once

#include <gtest/gtest.h>

#include "controller/link_controller.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "tests/support/bin_dir.h"
#include "tests/support/fake_view.h"

namespace veltaro::test {

class ControllerTest : public ::testing::Test {
 public:
  void SetUp() override {
    controller.exeDir = BinDir();
    ASSERT_EQ(controller.OpenProductDatabase(), CatalogOpenResult::kOk);
  }

  // Puts a sample device on the line, chooses its kind and ticks until it
  // is identified.
  void Identify(bool esc) {
    if (esc) {
      adapter.Attach(sim::MakeSampleEsc());
      controller.OnEscRadio();
    } else {
      adapter.Attach(sim::MakeSampleBox());
      controller.OnProgramBoxRadio();
    }
    controller.PollLink();
    controller.PollLink();
    ASSERT_EQ(controller.linkStage.load(), kStageIdentified);
  }

  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  FakeView view{adapter};
  LinkController controller{backend, view};
};

}  // namespace veltaro::test
