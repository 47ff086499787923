// The simulated adapter: plugging, the virtual clock, wire timing, echo
// faults and the unplug fault.
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "link/serial_link.h"
#include "sim/demo_hardware.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"

namespace veltaro::sim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

class AdapterTest : public ::testing::Test {
 protected:
  // Keep this order: the backend is built on the adapter and the link on the backend, and they are
  // destroyed in reverse.
  SimulatedAdapter adapter;
  SimulatedPortBackend backend{adapter};
  SerialLink link{backend};
  std::uint8_t rx[512] = {};
};

TEST_F(AdapterTest, ListedOnlyWhilePlugged) {
  backend.otherPorts = {{u"/dev/ttyUSB0", u"ftdi", u"FTDI", UsbId{0x0403, 0x6001, u"X"}}};
  PortList ports;
  link.EnumeratePorts(ports);
  // The foreign port comes first and the adapter's port last; the checks below rely on these
  // positions.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_FALSE(IsAdapter(ports[0]));
  EXPECT_TRUE(IsAdapter(ports[1]));
  EXPECT_EQ(ports[1].name, SimulatedAdapter::PortName());
  adapter.Unplug();
  ports.clear();
  link.EnumeratePorts(ports);
  EXPECT_EQ(ports.size(), 1u);
  // The other port is still listed, but it is not taken in the adapter's place.
  EXPECT_FALSE(link.OpenAdapterPort());
}

// Without a driver the plugged-in adapter has no port: not listed, not
// opened by its name, but listed as an adapter without one.
TEST_F(AdapterTest, WithoutADriverItIsAnAdapterWithoutAPort) {
  backend.driverMissing = true;
  PortList ports;
  link.EnumeratePorts(ports);
  EXPECT_TRUE(ports.empty());
  std::vector<UsbId> portless;
  link.ListPortlessAdapters(portless);
  // The adapter is still known by its USB id, which tells a missing driver from a missing adapter;
  // after the unplug below this list is empty as well.
  EXPECT_EQ(portless, std::vector<UsbId>{*SimulatedAdapter::PortRecord().usb});
  EXPECT_FALSE(link.Open(SimulatedAdapter::PortName()));
  EXPECT_EQ(link.lastOpenError(), ENOENT);
  adapter.Unplug();
  portless.clear();
  link.ListPortlessAdapters(portless);
  EXPECT_TRUE(portless.empty());
}

// The demo's hardware: plugged in with the ESC behind it; a choice out of
// the table puts no device there.
TEST(DemoHardware, StartsWithTheEscAndTakesOnlyTheTablesDevices) {
  DemoHardware hardware;
  EXPECT_TRUE(hardware.plugged());
  EXPECT_EQ(hardware.chosen(), kDemoFirstDevice);
  EXPECT_NE(hardware.adapter().deviceAs<EscModel>(), nullptr);
  hardware.Choose(2);
  EXPECT_NE(hardware.adapter().deviceAs<BoxModel>(), nullptr);
  // One past the last index: the choice goes back to 0 and the Program Box is taken away, rather
  // than the earlier choice being kept.
  hardware.Choose(kDemoDeviceCount);
  EXPECT_EQ(hardware.chosen(), 0u);
  EXPECT_EQ(hardware.adapter().device(), nullptr);
  hardware.Plug(false);
  EXPECT_FALSE(hardware.plugged());
}

TEST_F(AdapterTest, OpensOnceAtATime) {
  ASSERT_TRUE(link.OpenAdapterPort());
  SerialLink other(backend);
  EXPECT_FALSE(other.OpenAdapterPort());
  // The port itself is what is taken, not the link: a second link on the same backend gets it as
  // soon as the first lets go.
  link.Close();
  EXPECT_TRUE(other.OpenAdapterPort());
}

TEST_F(AdapterTest, WireTimingTakesTenBitTimesPerByte) {
  adapter.Attach(MakeSampleEsc());
  adapter.SetWireTiming(true);
  ASSERT_TRUE(link.OpenAdapterPort());
  const std::uint8_t probe = cmd::kEscProbe;
  ASSERT_EQ(link.Exchange({&probe, 1}, 500, rx, 1, 50), ExchangeResult::kOk);
  // Read after the probe exchange, so that only the identify exchange is measured. Nine byte times
  // make about 4687.5 us, and duration_cast drops the fraction.
  const auto start = adapter.Now();
  const std::uint8_t identify = cmd::kIdentify;
  ASSERT_EQ(link.Exchange({&identify, 1}, 500, rx, 8, 100), ExchangeResult::kOk);
  // One byte out (its echo) and eight back: nine byte times of 520.83 us.
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(adapter.Now() - start).count(), 4687);
}

TEST_F(AdapterTest, SlowDeviceAnswersLate) {
  adapter.Attach(MakeSampleEsc());
  // 80 ms lies between the two reply limits below, so the probe fails with 50 ms and succeeds with
  // 100 ms.
  adapter.device()->faults.replyDelayMs = 80;
  ASSERT_TRUE(link.OpenAdapterPort());
  const std::uint8_t probe = cmd::kEscProbe;
  EXPECT_EQ(link.Exchange({&probe, 1}, 500, rx, 1, 50), ExchangeResult::kMissingReply);
  EXPECT_EQ(link.Exchange({&probe, 1}, 500, rx, 1, 100), ExchangeResult::kOk);
}

TEST_F(AdapterTest, CorruptedEchoComesBackInverted) {
  // The numbers after the kind let one write pass, spoil one, and count only writes of at least
  // two bytes.
  adapter.SetEchoFault({EchoFault::Kind::kCorrupted, 1, 1, 2});  // second write of 2+ bytes
  ASSERT_TRUE(link.OpenAdapterPort());
  const std::uint8_t packet[] = {0x3A, 0x00, 0x00};
  std::uint8_t echo[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(link.Write(packet, 3));
    // Takes all three echoed bytes, so that nothing is left over to be read as the next round's
    // echo.
    ASSERT_TRUE(link.Read(echo, 3, 100));
    // Only the middle round is spoiled: 0x3A with all its bits turned is 0xC5.
    EXPECT_EQ(echo[0], i == 1 ? 0xC5 : 0x3A) << i;
  }
}

TEST_F(AdapterTest, UnplugsAfterTheChosenPacket) {
  adapter.Attach(MakeSampleBox());
  adapter.device()->faults.unplugAfterPackets = 2;
  ASSERT_TRUE(link.OpenAdapterPort());
  // The opening puts the box into receive mode, so that the records after it count as packets; the
  // opening bytes themselves do not.
  const std::uint8_t opening[] = {0xD6, 0xD7};
  ASSERT_TRUE(link.Write(opening, 2));
  const std::uint8_t record[] = {0x00, 0x01, 0x55};
  EXPECT_TRUE(link.Write(record, 3));
  // The write that completes the second packet still succeeds; the loss shows only in the calls
  // after it.
  EXPECT_TRUE(link.Write(record, 3));  // the second packet pulls the plug
  EXPECT_FALSE(adapter.plugged());
  EXPECT_FALSE(link.Write(record, 3));
  EXPECT_FALSE(link.Read(rx, 1, 10));
}

TEST(RealClockAdapter, ReadWaitsForWireTimedBytesFromAnotherThread) {
  SimulatedAdapter adapter(ClockMode::kReal);
  adapter.Attach(MakeSampleEsc());
  adapter.SetWireTiming(true);
  SimulatedPortBackend backend(adapter);
  SerialLink link(backend);
  ASSERT_TRUE(link.OpenAdapterPort());
  std::uint8_t rx[8];
  const std::uint8_t probe = cmd::kEscProbe;
  ASSERT_EQ(link.Exchange({&probe, 1}, 500, rx, 1, 50), ExchangeResult::kOk);
  const std::uint8_t identify = cmd::kIdentify;
  ASSERT_EQ(link.Exchange({&identify, 1}, 500, rx, 8, 100), ExchangeResult::kOk);
  // The last of the eight bytes, so the whole answer has arrived.
  EXPECT_EQ(rx[7], kSampleEscHardware[3]);
  // An unplug from another thread ends a waiting read.
  std::thread unplug([&] { adapter.Unplug(); });
  // No byte is on its way, so the read has nothing to return. It fails whether the unplug comes
  // before it starts or while it waits.
  EXPECT_FALSE(link.Read(rx, 1, 5000));
  unplug.join();
}

}  // namespace
}  // namespace veltaro::sim
