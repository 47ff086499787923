// SerialLink over the simulated adapter: the command exchange and its two
// failure kinds, and a closed link.
#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "link/serial_link.h"
#include "sim/device_models.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"

namespace veltaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A closed link fails at once and never reaches the platform.
TEST(SerialLinkClosed, OperationsFailWithoutTouchingThePlatform) {
  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend(adapter);
  SerialLink link(backend);
  std::uint8_t buffer[4] = {0xD6};
  EXPECT_FALSE(link.Read(buffer, 1, 10));
  EXPECT_FALSE(link.Write(buffer, 1));
  EXPECT_FALSE(link.Purge());
  link.Close();
  EXPECT_EQ(link.Exchange({buffer, 1}, 500, buffer, 1, 50), ExchangeResult::kSendFailure);
  EXPECT_EQ(backend.openCalls, 0);
  EXPECT_EQ(backend.listCalls, 0);
  EXPECT_TRUE(adapter.writes().empty());
  EXPECT_EQ(adapter.purges(), 0);
  EXPECT_EQ(adapter.Now().count(), 0);  // no read waited either
}

class SimLink : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter.Attach(sim::MakeSampleEsc());
    ASSERT_TRUE(link.OpenAdapterPort());
  }
  ExchangeResult Probe() {
    const std::uint8_t probe = cmd::kEscProbe;
    return link.Exchange({&probe, 1}, cmd::kCommandEchoTimeoutMs, rx, cmd::kEscProbeReplyLength,
                         cmd::kProbeReplyTimeoutMs);
  }

  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  SerialLink link{backend};
  std::uint8_t rx[512] = {};
};

TEST_F(SimLink, ExchangePurgesWritesReadsEchoThenReply) {
  adapter.ClearLog();
  ASSERT_EQ(Probe(), ExchangeResult::kOk);
  EXPECT_EQ(rx[0], cmd::kEscProbeReply);
  EXPECT_EQ(adapter.purges(), 1);
  EXPECT_EQ(adapter.writes(), std::vector<Bytes>{{cmd::kEscProbe}});
}

TEST_F(SimLink, EchoMissingIsASendFailureReplyMissingIsNot) {
  struct Case {
    const char* name;
    sim::EchoFault::Kind echo;
    bool deviceAnswers;
    ExchangeResult expected;
    long waitedMs;  // on the virtual clock
  };
  const Case cases[] = {
      {"good", sim::EchoFault::Kind::kNone, true, ExchangeResult::kOk, 0},
      {"no echo", sim::EchoFault::Kind::kMissing, true, ExchangeResult::kSendFailure, 500},
      {"short echo, silent device", sim::EchoFault::Kind::kShort, false,
       ExchangeResult::kSendFailure, 500},
      // The reply byte stands in for the missing echo byte; then the reply
      // itself is missing.
      {"short echo, device answers", sim::EchoFault::Kind::kShort, true,
       ExchangeResult::kMissingReply, 50},
      {"no reply", sim::EchoFault::Kind::kNone, false, ExchangeResult::kMissingReply, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter.SetEchoFault({c.echo});
    adapter.device()->faults.replies.clear();
    if (!c.deviceAnswers) adapter.device()->faults.replies.push_back(sim::IgnoreCommand(cmd::kEscProbe));
    const auto before = adapter.Now();
    EXPECT_EQ(Probe(), c.expected);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(adapter.Now() - before).count(),
              c.waitedMs);
    EXPECT_TRUE(link.IsOpen());  // the exchange never closes; its caller decides
  }
}

TEST_F(SimLink, NoEchoSkipsTheEchoRead) {
  link.noEcho = true;
  // With the echo not read, the echo byte itself is taken as the reply.
  ASSERT_EQ(Probe(), ExchangeResult::kOk);
  EXPECT_EQ(rx[0], cmd::kEscProbe);
}

TEST_F(SimLink, UnpluggedAdapterFailsTheSend) {
  adapter.Unplug();
  EXPECT_EQ(Probe(), ExchangeResult::kSendFailure);
  adapter.Plug();
  EXPECT_EQ(Probe(), ExchangeResult::kSendFailure);  // the old handle stays dead
  link.Close();
  ASSERT_TRUE(link.OpenAdapterPort());
  EXPECT_EQ(Probe(), ExchangeResult::kOk);
}

}  // namespace
}  // namespace veltaro
