// The Win32 port's real I/O under Wine, against the simulated ESC that
// win32_serial_test.sh serves on a pseudo-terminal and maps to the COM port
// named in VELTARO_TEST_COM_PORT (served without wire timing, so each echo
// and its reply are written to the line together). The script also enters
// a CP210x on that port in the Wine prefix's registry, as Windows enters
// one, for the discovery through the setup services.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "base/text.h"
#include "link/device_commands.h"
#include "link/serial_link.h"
#include "link/win32_port_backend.h"

namespace veltaro {
namespace {

using Clock = std::chrono::steady_clock;

class Win32PortIo : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("VELTARO_TEST_COM_PORT");
    ASSERT_NE(name, nullptr) << "run through win32_serial_test.sh";
    portName_ = ToUtf16(name);
    int osError = 0;
    port_ = backend_.OpenPort(portName_, osError);
    ASSERT_NE(port_, nullptr) << "cannot open " << name << ", error " << osError;
  }

  // Sends one command byte and waits for its echo, so that the device's
  // answer, written right behind the echo, is on its way.
  void SendAndReadEcho(std::uint8_t command) {
    ASSERT_TRUE(port_->Purge());
    ASSERT_TRUE(port_->Write(&command, 1));
    std::uint8_t echo = 0;
    ASSERT_TRUE(port_->Read(&echo, 1, cmd::kCommandEchoTimeoutMs));
    EXPECT_EQ(echo, command);
  }

  Win32PortBackend backend_;
  std::u16string portName_;
  std::unique_ptr<PortHandle> port_;
};

TEST_F(Win32PortIo, AReadTakesExactlyItsCountAndLeavesTheRestQueued) {
  const std::uint8_t probe = cmd::kEscProbe;
  ASSERT_TRUE(port_->Purge());
  ASSERT_TRUE(port_->Write(&probe, 1));
  std::uint8_t byte = 0;
  ASSERT_TRUE(port_->Read(&byte, 1, cmd::kCommandEchoTimeoutMs));
  EXPECT_EQ(byte, cmd::kEscProbe);  // the echo alone
  ASSERT_TRUE(port_->Read(&byte, 1, cmd::kProbeReplyTimeoutMs));
  EXPECT_EQ(byte, cmd::kEscProbeReply);  // the reply, which waited in the queue
}

TEST_F(Win32PortIo, AReadThatGetsFewerBytesFailsAtItsDeadline) {
  // The probe brings back two bytes (echo and reply); ask for three.
  const std::uint8_t probe = cmd::kEscProbe;
  ASSERT_TRUE(port_->Purge());
  ASSERT_TRUE(port_->Write(&probe, 1));
  std::uint8_t bytes[3] = {};
  constexpr int kTimeoutMs = 200;
  const auto start = Clock::now();
  EXPECT_FALSE(port_->Read(bytes, 3, kTimeoutMs));
  // It waited for the rest until the deadline instead of returning with
  // what it had (a little slack for the platform's timer).
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs - 20));

  // The port stays usable.
  SendAndReadEcho(cmd::kEscProbe);
  std::uint8_t reply = 0;
  ASSERT_TRUE(port_->Read(&reply, 1, cmd::kProbeReplyTimeoutMs));
  EXPECT_EQ(reply, cmd::kEscProbeReply);
}

TEST_F(Win32PortIo, PurgeDiscardsWhatIsQueued) {
  // The identify reply's 8 bytes (the device answers 0xD7 right after its
  // probe) arrive in one piece behind the echo; once its first byte is
  // read, the other 7 are queued.
  SendAndReadEcho(cmd::kEscProbe);
  std::uint8_t probeReply = 0;
  ASSERT_TRUE(port_->Read(&probeReply, 1, cmd::kProbeReplyTimeoutMs));
  SendAndReadEcho(cmd::kIdentify);
  std::uint8_t first = 0;
  ASSERT_TRUE(port_->Read(&first, 1, cmd::kIdentifyReplyTimeoutMs));
  ASSERT_TRUE(port_->Purge());
  std::uint8_t rest = 0;
  EXPECT_FALSE(port_->Read(&rest, 1, 100));
}

TEST_F(Win32PortIo, TheCommandExchangeRunsOverTheRealPort) {
  port_.reset();
  SerialLink link(backend_);
  ASSERT_TRUE(link.Open(portName_));
  std::uint8_t rx[16] = {};
  // A tick's exchanges: the probe, then the identify command right after
  // its good reply.
  const std::uint8_t probe[] = {cmd::kEscProbe};
  EXPECT_EQ(link.Exchange(probe, cmd::kCommandEchoTimeoutMs, rx, 1, cmd::kProbeReplyTimeoutMs),
            ExchangeResult::kOk);
  EXPECT_EQ(rx[0], cmd::kEscProbeReply);
  const std::uint8_t identify[] = {cmd::kIdentify};
  EXPECT_EQ(link.Exchange(identify, cmd::kCommandEchoTimeoutMs, rx, cmd::kEscVersionLength,
                          cmd::kIdentifyReplyTimeoutMs),
            ExchangeResult::kOk);
  EXPECT_EQ(rx[7], 0x3C);  // the sample ESC's last hardware byte
}

TEST_F(Win32PortIo, DiscoveryFindsAndOpensTheRegisteredAdapter) {
  port_.reset();
  Win32PortBackend backend;  // the setup services
  SerialLink link(backend);
  ASSERT_TRUE(link.OpenAdapterPort());
  const auto adapter = std::find_if(link.ports.begin(), link.ports.end(),
                                    [](const PortInfo& port) { return IsAdapter(port); });
  ASSERT_NE(adapter, link.ports.end());
  EXPECT_EQ(adapter->node.rfind(u"\\\\?\\usb#vid_10c4&pid_ea60#", 0), 0u) << ToUtf8(adapter->node);
  EXPECT_EQ(adapter->name, portName_);

  std::uint8_t rx[4] = {};
  const std::uint8_t probe[] = {cmd::kEscProbe};
  EXPECT_EQ(link.Exchange(probe, cmd::kCommandEchoTimeoutMs, rx, 1, cmd::kProbeReplyTimeoutMs),
            ExchangeResult::kOk);
  EXPECT_EQ(rx[0], cmd::kEscProbeReply);
}

}  // namespace
}  // namespace veltaro
