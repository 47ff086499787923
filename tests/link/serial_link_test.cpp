// SerialLink over a real pseudo-terminal (the real read, write, time-out and
// exclusive-open paths) and over the simulated adapter (the command exchange
// and its two failure kinds).
#include <sys/file.h>

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "link/posix_port_backend.h"
#include "link/serial_link.h"
#include "sim/device_models.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "tests/support/pty_pair.h"

namespace veltaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PtyLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(link.Open(ToUtf16Name()));
  }
  std::u16string ToUtf16Name() const {
    const std::string name = pty.portName();
    return std::u16string(name.begin(), name.end());
  }

  test::PtyPair pty;
  PosixPortBackend backend{"/nonexistent-sys", "/dev"};
  SerialLink link{backend};
};

TEST_F(PtyLink, ReadFailsAtItsTimeOutWhenOneByteIsShort) {
  pty.Send({1, 2, 3, 4, 5, 6, 7});
  std::uint8_t buffer[8] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(link.Read(buffer, 8, 60));
  // It waited for the eighth byte until the time-out, not a moment less.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_TRUE(link.IsOpen());  // a failed read leaves the port open
}

TEST_F(PtyLink, SurplusBytesWaitForTheNextReadOrPurge) {
  pty.Send({0xD7, 0xFD});
  std::uint8_t byte = 0;
  ASSERT_TRUE(link.Read(&byte, 1, 1000));
  EXPECT_EQ(byte, 0xD7);
  ASSERT_TRUE(link.Read(&byte, 1, 1000));
  EXPECT_EQ(byte, 0xFD);

  pty.Send({0x11, 0x22});
  ASSERT_TRUE(link.Read(&byte, 1, 1000));
  pty.Receive(0, 0);
  // Let the second byte arrive at the port before the purge discards it.
  std::uint8_t probe = 0x55;
  ASSERT_TRUE(link.Write(&probe, 1));
  ASSERT_EQ(pty.Receive(1), Bytes{0x55});
  ASSERT_TRUE(link.Purge());
  EXPECT_FALSE(link.Read(&byte, 1, 30));
}

TEST_F(PtyLink, CarriesEveryByteValueRaw) {
  Bytes all(255);
  for (int i = 0; i < 255; ++i) all[i] = static_cast<std::uint8_t>(i + 1);
  all[0] = 0x00;  // and 0x11/0x13 (XON/XOFF), CR, LF, 0xFF among them
  ASSERT_TRUE(link.Write(all.data(), 255));
  EXPECT_EQ(pty.Receive(255), all);
  pty.Send(all);
  Bytes back(255);
  ASSERT_TRUE(link.Read(back.data(), 255, 1000));
  EXPECT_EQ(back, all);
}

TEST_F(PtyLink, OpenWhileOpenFailsAndKeepsThePort) {
  link.noEcho = 1;
  EXPECT_FALSE(link.Open(ToUtf16Name()));
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.noEcho, 0);
  const std::uint8_t byte = 0x42;
  ASSERT_TRUE(link.Write(&byte, 1));
  EXPECT_EQ(pty.Receive(1), Bytes{0x42});
}

TEST_F(PtyLink, PortIsExclusive) {
  SerialLink second(backend);
  EXPECT_FALSE(second.Open(ToUtf16Name()));
  EXPECT_EQ(second.lastOpenError(), EWOULDBLOCK);
  link.Close();
  EXPECT_TRUE(second.Open(ToUtf16Name()));  // free again once closed
}

TEST_F(PtyLink, PortHeldByAnotherProgramDoesNotOpen) {
  link.Close();
  const int other = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(link.Open(ToUtf16Name()));
  EXPECT_FALSE(link.IsOpen());
  close(other);
}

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
  link.noEcho = 1;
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
