// The pseudo-terminal server seen through the real Linux port code.
#include <thread>

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "link/posix_port_backend.h"
#include "link/serial_link.h"
#include "sim/pty_server.h"
#include "sim/sample_devices.h"

namespace veltaro::sim {
namespace {

TEST(PtyServer, ServesTheDeviceToTheLinuxPortCode) {
  PtyServer server(MakeSampleBox(), /*wireTiming=*/true);
  int error = 0;
  ASSERT_TRUE(server.Open(error)) << error;
  // Run serves the device on its own thread, because Exchange below blocks this one until the
  // answer arrives.
  std::thread serve([&] { server.Run(); });

  PosixPortBackend backend("/nonexistent-sys", "/dev");
  SerialLink link(backend);
  // Drops the five characters of "/dev/", since the backend was given "/dev" as its folder:
  // "/dev/pts/3" becomes "pts/3".
  const std::string name = server.slavePath().substr(5);
  ASSERT_TRUE(link.Open(std::u16string(name.begin(), name.end())));
  std::uint8_t rx[8] = {};
  const std::uint8_t probe = cmd::kBoxProbe;
  EXPECT_EQ(link.Exchange({&probe, 1}, 500, rx, 2, 50), ExchangeResult::kOk);
  EXPECT_EQ(rx[0], 0xD6);
  EXPECT_EQ(rx[1], 0x41);
  const std::uint8_t identify = cmd::kIdentify;
  EXPECT_EQ(link.Exchange({&identify, 1}, 500, rx, 7, 100), ExchangeResult::kOk);
  EXPECT_EQ(Bytes(rx, rx + 7), Bytes(kSampleBoxVersion.begin(), kSampleBoxVersion.end()));

  // Stop comes before join, which waits for Run to return; the thread must end before `server`,
  // which it uses, is destroyed.
  server.Stop();
  serve.join();
}

}  // namespace
}  // namespace veltaro::sim
