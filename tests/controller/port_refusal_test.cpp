// A port the user may not open: the view hears of it once per adapter, not
// on every tick that tries again, with the port's name and the OS error.
#include <cerrno>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/controller/controller_fixture.h"

namespace veltaro {
namespace {

using Refusal = std::pair<std::u16string, int>;

class PortRefusal : public test::ControllerTest {
 public:
  void SetUp() override {
    ControllerTest::SetUp();
    adapter.Attach(sim::MakeSampleEsc());
    backend.refuseOpen = EACCES;
  }
  void Tick(int ticks) {
    for (int i = 0; i < ticks; ++i) controller.PollLink();
  }
  const Refusal simRefused{sim::SimulatedAdapter::PortName(), EACCES};
};

TEST_F(PortRefusal, ToldOnceWhileEveryTickTriesAgain) {
  controller.OnEscRadio();
  Tick(6);
  EXPECT_EQ(view.refusedPorts, std::vector<Refusal>{simRefused});
  EXPECT_EQ(controller.portOpen.load(), 0);
  EXPECT_GE(backend.openCalls, 6);  // it did keep trying

  // Switching the device kind is not another adapter.
  controller.OnProgramBoxRadio();
  controller.OnEscRadio();
  Tick(3);
  EXPECT_EQ(view.refusedPorts.size(), 1u);
}

TEST_F(PortRefusal, ToldAgainAfterTheAdapterWasUnpluggedAndPluggedIn) {
  controller.OnEscRadio();
  Tick(2);
  adapter.Unplug();
  Tick(2);
  EXPECT_EQ(view.refusedPorts.size(), 1u);
  adapter.Plug();
  Tick(3);
  EXPECT_EQ(view.refusedPorts, (std::vector<Refusal>{simRefused, simRefused}));
}

TEST_F(PortRefusal, EachAdapterOnceWithItsOwnError) {
  // A second CP210x listed before the simulated one; its open fails with
  // ENOENT (the simulated backend opens only its own port).
  backend.otherPorts = {{u"/dev/ttyUSB3", u"/sys/devices/usb1/1-3/ttyUSB3",
                         u"Silicon Labs CP210x USB to UART Bridge",
                         UsbId{0x10C4, 0xEA60, u"OTHER"}}};
  controller.OnEscRadio();
  Tick(4);
  EXPECT_EQ(view.refusedPorts, (std::vector<Refusal>{{u"/dev/ttyUSB3", ENOENT}, simRefused}));
}

TEST_F(PortRefusal, NothingToldOnceThePortOpens) {
  controller.OnEscRadio();
  Tick(1);
  backend.refuseOpen = 0;  // the user was given access
  Tick(3);
  EXPECT_EQ(controller.linkStage.load(), kStageIdentified);
  EXPECT_EQ(view.refusedPorts.size(), 1u);
}

TEST_F(PortRefusal, NoAdapterNoWord) {
  adapter.Unplug();
  backend.otherPorts = {{u"/dev/ttyUSB0", u"/sys/devices/usb1/1-1/ttyUSB0", u"FTDI",
                         UsbId{0x0403, 0x6001, u"X"}}};
  controller.OnEscRadio();
  Tick(3);
  EXPECT_TRUE(view.refusedPorts.empty());
}

}  // namespace
}  // namespace veltaro
