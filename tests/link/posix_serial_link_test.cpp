// SerialLink over a real pseudo-terminal: the real read, write, time-out
// and exclusive-open paths of the Linux port code.
#include <sys/file.h>

#include <gtest/gtest.h>

#include "link/posix_port_backend.h"
#include "link/serial_link.h"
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
  link.noEcho = true;
  EXPECT_FALSE(link.Open(ToUtf16Name()));
  EXPECT_TRUE(link.IsOpen());
  EXPECT_FALSE(link.noEcho);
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

}  // namespace
}  // namespace veltaro
