// The Web Serial port backend, run under Node against the test ports of
// test_serial_port.js: three granted ports (the CP210x adapter, another USB
// serial device, one without USB ids), each on a ScriptedLine that the
// tests drive through the EM_JS helpers below.
#include <emscripten.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/device_commands.h"
#include "link/serial_link.h"
#include "link/web_serial_port_backend.h"

// clang-format off
EM_JS(void, test_install_ports, (), {
  Module.testLines = [new ScriptedLine(), new ScriptedLine(), new ScriptedLine()];
  Module.testPorts = [
    new TestSerialPort(Module.testLines[0]),
    new TestSerialPort(Module.testLines[1], { usbVendorId: 0x0403, usbProductId: 0x6001 }),
    new TestSerialPort(Module.testLines[2], {}),
  ];
  Module.serial = new TestSerial(Module.testPorts);
  // Counts the waits, so that a test can tell a read that suspended from
  // one that found its bytes queued.
  if (VeltaroWebSerial.testWaits === undefined) {
    var wait = VeltaroWebSerial.wait;
    VeltaroWebSerial.wait = function () {
      VeltaroWebSerial.testWaits += 1;
      return wait.apply(VeltaroWebSerial, arguments);
    };
  }
  VeltaroWebSerial.testWaits = 0;
});
EM_JS(void, test_add_port, (), {
  var line = new ScriptedLine();
  Module.testLines.push(line);
  Module.testPorts.push(new TestSerialPort(line));
});
EM_JS(void, test_remove_first_port, (), {
  Module.serial.ports.shift();
});
EM_JS(int, test_waits, (), {
  return VeltaroWebSerial.testWaits;
});
EM_JS(void, test_deliver, (int port, const std::uint8_t* bytes, int count, int delayMs), {
  Module.testLines[port].deliver(HEAPU8.slice(bytes, bytes + count), delayMs);
});
EM_JS(void, test_unplug, (int port, int delayMs), {
  Module.testLines[port].unplug(delayMs);
});
EM_JS(void, test_set_write_delay, (int port, int delayMs), {
  Module.testLines[port].writeDelayMs = delayMs;
});
EM_JS(int, test_written, (int port, std::uint8_t* out, int size), {
  var written = Module.testLines[port].written;
  HEAPU8.set(written.slice(0, size), out);
  return written.length;
});
EM_JS(void, test_fail_next_open, (int port, const char* errorName), {
  Module.testPorts[port].failNextOpen = UTF8ToString(errorName);
});
EM_JS(int, test_port_open, (int port), {
  return Module.testPorts[port].readable ? 1 : 0;
});
EM_JS(int, test_port_opens, (int port), {
  return Module.testPorts[port].opens;
});
EM_JS(void, test_open_options, (int port, char* out, int size), {
  var options = Module.testPorts[port].openOptions || {};
  stringToUTF8(JSON.stringify(options, Object.keys(options).sort()), out, size);
});
// Port 0 becomes a device that echoes every byte it hears and answers the
// ESC probe and the identify command as an ESC would.
EM_JS(void, test_make_port0_an_esc, (const std::uint8_t* version, int count), {
  var line = Module.testLines[0];
  var reply = HEAPU8.slice(version, version + count);
  var send = line.send.bind(line);
  line.send = function (bytes) {
    return send(bytes).then(function () {
      line.deliver(bytes, 0);
      if (bytes.length === 1 && bytes[0] === 0xD6) line.deliver([0xD7], 1);
      if (bytes.length === 1 && bytes[0] === 0xD7) line.deliver(reply, 1);
    });
  };
});
// clang-format on

namespace veltaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

class WebSerialPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    test_install_ports();
    backend.ListPorts(ports);
    ASSERT_EQ(ports.size(), 3u);
  }

  std::unique_ptr<PortHandle> Open(int port) {
    int error = -1;
    auto handle = backend.OpenPort(ports[port].name, error);
    EXPECT_TRUE(handle) << "error " << error;
    EXPECT_EQ(error, 0);
    return handle;
  }

  static void Deliver(int port, const Bytes& bytes, int delayMs) {
    test_deliver(port, bytes.data(), static_cast<int>(bytes.size()), delayMs);
  }

  static Bytes Written(int port) {
    Bytes bytes(256);
    bytes.resize(test_written(port, bytes.data(), static_cast<int>(bytes.size())));
    return bytes;
  }

  WebSerialPortBackend backend;
  PortList ports;
};

double Now() { return emscripten_get_now(); }

TEST_F(WebSerialPorts, ListsEveryGrantedPortWithItsUsbIdsUnderAStableName) {
  EXPECT_TRUE(IsAdapter(ports[0]));
  ASSERT_TRUE(ports[1].usb);
  EXPECT_EQ(ports[1].usb->vid, 0x0403);
  EXPECT_EQ(ports[1].usb->pid, 0x6001);
  EXPECT_FALSE(IsAdapter(ports[1]));
  EXPECT_FALSE(ports[2].usb);
  for (const PortInfo& port : ports) {
    EXPECT_EQ(port.name, kWebSerialPortPrefix + port.node);
    EXPECT_EQ(port.description, kWebSerialDescription);
  }
  EXPECT_NE(ports[0].name, ports[1].name);
  EXPECT_NE(ports[1].name, ports[2].name);

  // A port keeps its name while the page lives; a new one gets a new name.
  test_add_port();
  test_remove_first_port();
  PortList again;
  backend.ListPorts(again);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0], ports[1]);
  EXPECT_EQ(again[1], ports[2]);
  EXPECT_NE(again[2].name, ports[0].name);
}

TEST_F(WebSerialPorts, OpensAt19200EightDataBitsNoParityOneStopBitNoFlowControl) {
  auto port = Open(0);
  char options[256];
  test_open_options(0, options, sizeof options);
  EXPECT_STREQ(options, R"({"baudRate":19200,"dataBits":8,"flowControl":"none","parity":"none","stopBits":1})");
  EXPECT_EQ(test_port_open(0), 1);
}

TEST_F(WebSerialPorts, RefusedNamesAndFailedOpens) {
  struct Row {
    const char* what;
    std::u16string name;
    const char* failOpenWith;  // the test port's open() fails with this error
    int osError;
  };
  const std::u16string adapter = ports[0].name;
  const Row rows[] = {
      {"a name that is none of ours", u"COM3", nullptr, 0},
      {"the prefix alone", kWebSerialPortPrefix, nullptr, 0},
      {"no number after the prefix", kWebSerialPortPrefix + std::u16string(u"x1"), nullptr, 0},
      {"a port this page never saw", kWebSerialPortPrefix + std::u16string(u"9999"), nullptr, ENOENT},
      {"the browser cannot open it", adapter, "NetworkError", EIO},
      {"open already (another tab)", adapter, "InvalidStateError", EBUSY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.failOpenWith) test_fail_next_open(0, row.failOpenWith);
    int error = -1;
    EXPECT_FALSE(backend.OpenPort(row.name, error));
    EXPECT_EQ(error, row.osError);
  }
  // Open here already: a second open of the same port is refused as busy.
  auto first = Open(0);
  int error = 0;
  EXPECT_FALSE(backend.OpenPort(adapter, error));
  EXPECT_EQ(error, EBUSY);
}

TEST_F(WebSerialPorts, ReadTakesExactlyTheBytesAskedForAndLeavesTheRestQueued) {
  auto port = Open(0);
  Deliver(0, {1, 2, 3}, 10);
  Deliver(0, {4, 5, 6, 7}, 20);
  std::uint8_t buffer[8] = {};
  ASSERT_TRUE(port->Read(buffer, 5, 1000));
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(test_waits(), 1);

  // The rest is queued already: taken without waiting, even with no time.
  ASSERT_TRUE(port->Read(buffer, 2, 0));
  EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{6, 7}));
  EXPECT_EQ(test_waits(), 1);
}

TEST_F(WebSerialPorts, ReadEndsAtItsDeadlineAndNotBefore) {
  auto port = Open(0);
  std::uint8_t buffer[4] = {};
  const double start = Now();
  EXPECT_FALSE(port->Read(buffer, 1, 50));
  const double elapsed = Now() - start;
  std::printf("a read with a 50 ms deadline and no bytes returned after %.1f ms\n", elapsed);
  EXPECT_GE(elapsed, 50.0);
  EXPECT_LT(elapsed, 1000.0);  // a deadline in seconds, say, would show here

  // Half of what was asked for arrives: the read fails at the deadline and
  // consumes it, as a read on Linux does.
  Deliver(0, {8, 9}, 5);
  EXPECT_FALSE(port->Read(buffer, 4, 50));
  EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{8, 9}));
  EXPECT_FALSE(port->Read(buffer, 1, 0));
}

TEST_F(WebSerialPorts, WritesAreAwaitedAndArriveWhole) {
  auto port = Open(0);
  test_set_write_delay(0, 30);
  const Bytes packet = {0x3A, 0x10, 0x00, 0x7F, 0xFF};
  ASSERT_TRUE(port->Write(packet.data(), packet.size()));
  EXPECT_EQ(Written(0), packet);  // complete when Write returns
  ASSERT_TRUE(port->Write(packet.data(), 2));
  EXPECT_EQ(Written(0), (Bytes{0x3A, 0x10, 0x00, 0x7F, 0xFF, 0x3A, 0x10}));
}

TEST_F(WebSerialPorts, PurgeDropsWhatIsQueued) {
  auto port = Open(0);
  Deliver(0, {1, 2, 3}, 0);
  std::uint8_t byte = 0;
  ASSERT_TRUE(port->Read(&byte, 1, 1000));  // 2 and 3 are queued now
  ASSERT_TRUE(port->Purge());
  Deliver(0, {7}, 10);
  ASSERT_TRUE(port->Read(&byte, 1, 1000));
  EXPECT_EQ(byte, 7);
}

TEST_F(WebSerialPorts, UnpluggingEndsAWaitingReadAndFailsWhatFollows) {
  auto port = Open(0);
  Deliver(0, {5}, 0);
  test_unplug(0, 20);
  std::uint8_t buffer[2] = {};
  ASSERT_TRUE(port->Read(buffer, 1, 5000));  // what came before the unplug is read
  EXPECT_EQ(buffer[0], 5);
  const double start = Now();
  EXPECT_FALSE(port->Read(buffer, 1, 5000));
  EXPECT_LT(Now() - start, 2500.0);  // the unplug ends it, not the deadline
  const std::uint8_t byte = 1;
  EXPECT_FALSE(port->Write(&byte, 1));
  EXPECT_FALSE(port->Purge());
  EXPECT_FALSE(port->Read(buffer, 1, 0));
}

TEST_F(WebSerialPorts, ClosingLetsThePortBeOpenedAgain) {
  auto port = Open(0);
  port.reset();  // starts the close
  auto again = Open(0);
  ASSERT_TRUE(again);
  EXPECT_EQ(test_port_opens(0), 2);
  Deliver(0, {0x42}, 5);
  std::uint8_t byte = 0;
  ASSERT_TRUE(again->Read(&byte, 1, 1000));
  EXPECT_EQ(byte, 0x42);
}

TEST_F(WebSerialPorts, AnExceptionThrownAfterAWaitReachesItsHandler) {
  auto port = Open(0);
  std::uint8_t byte = 0;
  EXPECT_THROW(
      {
        port->Read(&byte, 1, 20);
        throw std::runtime_error("after the wait");
      },
      std::runtime_error);
  Deliver(0, {3}, 5);
  ASSERT_TRUE(port->Read(&byte, 1, 1000));
  EXPECT_EQ(byte, 3);
}

// The serial link over Web Serial: it finds the adapter among the granted
// ports and runs the probe and identify exchanges with a device that
// echoes, as supervision does.
TEST_F(WebSerialPorts, TheSerialLinkFindsTheAdapterAndExchangesCommands) {
  const Bytes version = {1, 2, 0, 0, 0x10, 0x20, 0x30, 0x40};
  test_make_port0_an_esc(version.data(), static_cast<int>(version.size()));
  SerialLink link(backend);
  ASSERT_TRUE(link.OpenAdapterPort());
  EXPECT_EQ(test_port_open(0), 1);
  EXPECT_EQ(test_port_open(1), 0);

  std::uint8_t rx[16] = {};
  const std::uint8_t probe = cmd::kEscProbe;
  ASSERT_EQ(link.Exchange({&probe, 1}, cmd::kCommandEchoTimeoutMs, rx, cmd::kEscProbeReplyLength,
                          cmd::kProbeReplyTimeoutMs),
            ExchangeResult::kOk);
  EXPECT_EQ(rx[0], cmd::kEscProbeReply);

  const std::uint8_t identify = cmd::kIdentify;
  ASSERT_EQ(link.Exchange({&identify, 1}, cmd::kCommandEchoTimeoutMs, rx, cmd::kEscVersionLength,
                          cmd::kIdentifyReplyTimeoutMs),
            ExchangeResult::kOk);
  EXPECT_EQ(Bytes(rx, rx + version.size()), version);
  EXPECT_EQ(Written(0), (Bytes{cmd::kEscProbe, cmd::kIdentify}));
}

}  // namespace
}  // namespace veltaro

// A main that has suspended returns to nobody once it finishes, so the
// result leaves through exit().
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::exit(RUN_ALL_TESTS());
}
